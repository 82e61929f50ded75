// The add view's CalDAV account row: its fields, what typing and connecting ask for, and how a
// connection under way and a failure show.
#include "calendar_data/caldav.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

// The idle title only: while a connection is under way the button reads "Connecting…", so a lookup
// by this text won't find it.
const std::string CONNECT = "Connect and choose calendars";

// The row's fields, below the iCal address field: server, user name, password.
std::vector<ui::FieldBox*> caldav_fields(View& body) {
    // Fields are matched by placeholder but kept in the order the view yields them. The tests
    // index them as server, user name and password, so they assert a size of three first.
    std::vector<ui::FieldBox*> out;
    for (auto* f : all_of<ui::FieldBox>(body))
        if (f->field->placeholder_string() == "https://cloud.example.com" ||
            f->field->placeholder_string() == "User name" ||
            f->field->placeholder_string() == "Password")
            out.push_back(f);
    return out;
}

class AddCaldavTest : public ViewsTest {};

TEST_F(AddCaldavTest, FieldsBelowTheFeedAndWhatTheyAskFor) {
    State s = make_state();
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);

    TextField& title = text(*b.view, "CalDAV account");
    TextField& ical = text(*b.view, "iCal address (.ics)");
    // y grows downwards, so a greater value means lower in the view.
    EXPECT_GT(title.frame().y, ical.frame().y);
    auto fields = caldav_fields(*b.view);
    ASSERT_EQ(fields.size(), 3u);
    // The server field starts 7 below the title's bottom edge and spans the full 388 width.
    EXPECT_EQ(fields[0]->frame(), Rect(16, title.frame().y + title.frame().height + 7, 388, 36));
    EXPECT_EQ(fields[1]->frame().y, fields[2]->frame().y);
    // User name and password share one line: their widths plus the gap of 8 make up the server
    // field's 388, however they are split.
    EXPECT_DOUBLE_EQ(fields[1]->frame().width + fields[2]->frame().width + 8, 388);
    EXPECT_FALSE(fields[0]->field->is_secure());
    EXPECT_FALSE(fields[1]->field->is_secure());
    EXPECT_TRUE(fields[2]->field->is_secure()) << "the password is hidden";

    auto& connect = button_titled(*b.view, CONNECT);
    EXPECT_TRUE(connect.is_enabled());
    EXPECT_LT(connect.frame().y, button_titled(*b.view, "Cancel").frame().y);

    fields[0]->field->user_edited("cloud.example.org");
    fields[1]->field->user_edited("alice");
    fields[2]->field->user_edited("app-pass");
    connect.click();
    // Three edits and one click make four calls. This has to be an assertion, because the lines
    // below index into the list.
    ASSERT_EQ(rec.calls.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rec.calls[i].name, "draft_caldav");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "server");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(1)), "cloud.example.org");
    EXPECT_EQ(arg_text(rec.calls[1].args.at(0)), "user");
    EXPECT_EQ(arg_text(rec.calls[2].args.at(0)), "password");
    EXPECT_EQ(arg_text(rec.calls[2].args.at(1)), "app-pass");
    // Connecting comes last, after each field has reported its draft, and typing alone never
    // starts it.
    EXPECT_EQ(rec.calls[3].name, "connect_caldav");
}

TEST_F(AddCaldavTest, DraftConnectingAndFailureShow) {
    State s = make_state();
    // The draft lives in the state, so a rebuilt view shows again what was typed.
    s.caldav_draft = {{"server", "https://dav.example.com"}, {"user", "bob"}, {"password", "pw"}};
    s.caldav_connecting = true;
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    auto fields = caldav_fields(*b.view);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]->value(), "https://dav.example.com");
    EXPECT_EQ(fields[1]->value(), "bob");
    EXPECT_EQ(fields[2]->value(), "pw");
    auto& busy = button_titled(*b.view, "Connecting\u2026");
    EXPECT_FALSE(busy.is_enabled());
    // Clicking the disabled button must record nothing, which keeps a second connection from
    // starting while one is under way.
    busy.click();
    EXPECT_TRUE(rec.calls.empty());

    // A built view doesn't follow later changes to the state, so the failure needs a second build.
    // The first one is kept to compare heights.
    s.caldav_connecting = false;
    s.caldav_error = calendar_data::caldav::AUTH_REFUSED;
    Built failed = build_add(s, callbacks);
    TextField& error = text(*failed.view, calendar_data::caldav::AUTH_REFUSED);
    expect_color(error.text_color(), theme::CLASH_TEXT);
    EXPECT_GT(error.frame().y, button_titled(*failed.view, CONNECT).frame().y);
    // The error line adds its own height instead of covering what is already there.
    EXPECT_GT(failed.height, b.height);

    // Without the action the button does nothing and says so.
    auto without = rec.table({"connect_caldav"});
    // A fresh state has no connection under way and no error, so only the missing callback can be
    // what disables the button.
    Built inert = build_add(make_state(), without);
    EXPECT_FALSE(button_titled(*inert.view, CONNECT).is_enabled());
}

}  // namespace
}  // namespace quorvel::views::testing
