// An address's password is never shown: not in the popover's failure text, not in error.log.
#include "app_fixture.h"
#include "support/files.h"
#include "support/paths.h"

namespace quorvel::app {

TEST_F(AppTest, PasswordsInFailuresAreHiddenOnScreenAndInTheLog) {
    AppOptions o;
    o.calendars = calendars::CalendarList{};
    o.start_loops = false;
    o.fetch = [](const calendars::CalendarList&) {
        return calendar_data::FetchResult{
            {}, {{"Work", "cannot reach https://alice:S3cret@cal.example.com/a.ics"}}};
    };
    delegate = std::make_unique<AppDelegate>(*backend, o);
    delegate->applicationDidFinishLaunching();
    settle();
    EXPECT_EQ(delegate->state().error,
              "Work: cannot reach https://alice:\u2022\u2022\u2022@cal.example.com/a.ics");

    log_error("Failure: GET https://bob:hunter2@h/x.ics");
    std::string log = *support::read_file(support::app_support_dir() / "error.log");
    EXPECT_NE(log.find("GET https://bob:\u2022\u2022\u2022@h/x.ics\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

}  // namespace quorvel::app
