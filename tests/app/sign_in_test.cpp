#include <thread>

#include "app_fixture.h"
#include "fake_google.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/settings.h"

namespace quorvel::app {

using quorvel::testing::FakeBrowser;
using quorvel::testing::FakeGoogle;

class SignInTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        google.use_in_settings("corp.com");
        google.add_account("pat@corp.com");
        google.add_calendar("pat@corp.com",
                            {{"id", "team@group.calendar.google.com"}, {"summary", "Team"}});
    }
    void TearDown() override {
        browser.wait();
        AppTest::TearDown();
        support::reset_settings();
    }
    template <class F>
    void until(F done) {
        ASSERT_TRUE(run_until(done, std::chrono::seconds(10)));
    }
    // Runs the sign-in through the fake browser, as the user would.
    void sign_in_as(const std::string& account) {
        google.choose_account(account);
        size_t opened = backend->system().opened().size();
        delegate->callbacks().sign_in();
        delegate->callbacks().sign_in();  // a second click while one runs does nothing
        until([&] { return backend->system().opened().size() > opened; });
        browser.opener()(backend->system().opened().back());
        until([&] { return !delegate->state().signing_in; });
        EXPECT_EQ(backend->system().opened().size(), opened + 1);
    }

    FakeGoogle google;
    FakeBrowser browser;
};

TEST_F(SignInTest, PickerOpensWithThePrimaryTickedAndCommitAddsTheChosen) {
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    sign_in_as("pat@corp.com");
    EXPECT_FALSE(d.state().sign_in_error);
    EXPECT_EQ(d.state().view, views::PopoverView::Pick);
    EXPECT_TRUE(backend->last_popover()->is_shown());
    EXPECT_EQ(d.state().pick_account, "pat@corp.com");
    ASSERT_EQ(d.state().pick_calendars.size(), 2u);
    EXPECT_EQ(d.state().pick_selected, std::set<std::string>{"pat@corp.com"});

    d.callbacks().toggle_pick(std::string("team@group.calendar.google.com"), true);
    d.callbacks().toggle_pick(std::string("team@group.calendar.google.com"), true);
    d.callbacks().toggle_pick(std::string("not-offered"), false);
    EXPECT_EQ(d.state().pick_selected.size(), 2u);
    d.callbacks().commit_pick();
    EXPECT_EQ(d.state().view, views::PopoverView::Settings);
    ASSERT_EQ(d.state().calendars.size(), 2u);
    for (const auto& e : d.state().calendars) {
        EXPECT_EQ(e.kind(), calendars::CalendarKind::Google);
        EXPECT_EQ(e.account(), "pat@corp.com");
    }
    EXPECT_FALSE(d.state().pick_account);
    EXPECT_TRUE(d.state().pick_selected.empty());
    settle();

    // Signing in again and committing the same calendars adds nothing twice.
    sign_in_as("pat@corp.com");
    d.callbacks().toggle_pick(std::string("team@group.calendar.google.com"), true);
    d.callbacks().commit_pick();
    EXPECT_EQ(d.state().calendars.size(), 2u);
    settle();
}

TEST_F(SignInTest, PickerComesBackWhenThePopoverClosedMeanwhile) {
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    backend->last_popover()->click_outside();  // the user went to the browser
    sign_in_as("pat@corp.com");
    EXPECT_TRUE(backend->last_popover()->is_shown());
    EXPECT_EQ(d.state().view, views::PopoverView::Pick);
}

TEST_F(SignInTest, FailuresShowInTheAddView) {
    google.add_account("eve@elsewhere.org");
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    sign_in_as("eve@elsewhere.org");
    ASSERT_TRUE(d.state().sign_in_error);
    EXPECT_EQ(d.state().view, views::PopoverView::Add);
    EXPECT_TRUE(google_auth::accounts().empty());  // nothing stored for a foreign domain
    std::string log = support::read_file(support::app_support_dir() / "error.log").value_or("");
    EXPECT_NE(log.find("sign-in: " + *d.state().sign_in_error), std::string::npos) << log;

    // A refused consent is a sign-in failure with its own message.
    google.refuse_consent();
    sign_in_as("pat@corp.com");
    ASSERT_TRUE(d.state().sign_in_error);
    EXPECT_FALSE(d.state().pick_account);
}

}  // namespace quorvel::app
