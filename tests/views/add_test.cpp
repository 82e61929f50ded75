/*
 * Builds the add view with build_add from a State and a table of recorded actions, then checks the
 * result by exact frames, texts, colours and the calls its controls make. Each test sets the
 * draft, help flag, sign-in error or client settings first, because the view is built from them in
 * one go. The fixture class finds the parts by their type among the body's direct children, and
 * expected positions are added up from top to bottom using measured text heights, so no font
 * metrics are fixed here. Which blocks appear depends on the state: sign-in block, error,
 * detection card and help box push down what follows.
 */
#include "calendars/calendars.h"
#include "support/settings.h"
#include "ui/ui.h"
#include "views_fixture.h"

namespace quorvel::views::testing {
namespace {

using theme::white;

// The part before the percent-encoded at sign gives calendars::describe an owner to read, which
// the detection card test requires to be non-empty.
const std::string VALID =
    "https://calendar.google.com/calendar/ical/jane.doe%40example.com/private-abc123/basic.ics";

// The lookups below return null when the part is not there, so a test can check absence as well as
// presence. They look only at the body's own subviews, not at what is nested inside a card.
class AddTest : public ViewsTest {
  protected:
    // Changes the shared settings, so it has to run before build_add. The capital E in the domain
    // is deliberate input: the sign-in note is expected to read "example.com accounts".
    void configure_client() {
        support::mutable_settings().client_id = "client-123.apps.googleusercontent.com";
        support::mutable_settings().allowed_domain = "Example.com";
    }
    // Takes the first field at this level, so the address field has to come before the CalDAV
    // account's fields. The name field sits inside the detection card and cannot be picked up by
    // mistake.
    static ui::FieldBox* address_field(View& body) {
        for (auto& v : body.subviews())
            if (auto* f = dynamic_cast<ui::FieldBox*>(v.get())) return f;
        return nullptr;
    }
    // A border is what tells the detection card from the help box, since both are plain cards in
    // the same body.
    static ui::Card* detection_card(View& body) {
        for (auto& v : body.subviews())
            if (auto* c = dynamic_cast<ui::Card*>(v.get()); c && c->border()) return c;
        return nullptr;
    }
    static ui::Card* help_box(View& body) {
        for (auto& v : body.subviews())
            if (auto* c = dynamic_cast<ui::Card*>(v.get()); c && !c->border()) return c;
        return nullptr;
    }
    // Compares the exact type, because a dynamic_cast would also accept any class derived from
    // HoverView.
    static ui::HoverView* disclosure(View& body) {
        for (auto& v : body.subviews())
            if (typeid(*v) == typeid(ui::HoverView)) return static_cast<ui::HoverView*>(v.get());
        return nullptr;
    }
    // The rows after the iCal one start at `y`, the CalDAV account's first; the buttons
    // stand 16 below the last. Returns the buttons' y.
    static double expect_bottom_buttons(View& body, double rows_y) {
        EXPECT_DOUBLE_EQ(text(body, "CalDAV account").frame().y, rows_y);
        // The position comes from the CalDAV account's last button rather than from rows_y, so the
        // height of that block need not be known here.
        double y = button_titled(body, "Connect and choose calendars").frame().max_y() + 16;
        auto& cancel = button_titled(body, "Cancel");
        auto& add = button_titled(body, "Add");
        EXPECT_EQ(cancel.frame(), Rect(16, y, 90, 34));  // x 16 to 106
        EXPECT_EQ(cancel.style(), ui::ButtonStyle::Ghost);
        // Cancel ends at 106 and a gap of 8 follows; 114 + 290 = 404 leaves the same margin of 16
        // on the right as Cancel has on the left.
        EXPECT_EQ(add.frame(), Rect(114, y, 290, 34));  // x 114 to 404
        EXPECT_EQ(add.style(), ui::ButtonStyle::Primary);
        return y;
    }
};

// The literal spells its non-ASCII characters as UTF-8 byte escapes, so the comparison is byte for
// byte. The two line breaks are part of the text; further lines come from wrapping.
TEST_F(AddTest, HelpText) {
    EXPECT_EQ(HELP_TEXT,
              "Google Calendar \xe2\x86\x92 Settings \xe2\x86\x92 pick the calendar \xe2\x86\x92 "
              "Integrate calendar\n"
              "\xe2\x86\x92 copy the \xe2\x80\x9cSecret address in iCal format\xe2\x80\x9d. Click "
              "the eye to reveal it.\n"
              "The address is private: keep it to yourself.");
}

// The base layout with nothing optional shown. The other tests check how far each added block
// moves these parts.
TEST_F(AddTest, EmptyDraftWithoutSignInClient) {
    State s = make_state();
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);

    auto back = all_of<ui::IconButton>(*b.view);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->frame(), Rect(12, 0, 26, 26));
    EXPECT_EQ(back[0]->icon()->image()->symbol_name(), "chevron.left");
    EXPECT_EQ(back[0]->icon()->frame().size(), (platform::Size{17, 17}));  // size 13
    TextField& title = text(*b.view, "Add calendar");
    // The title is centred on the 26 point high back button: a label 18 high would stand at y 4.
    EXPECT_DOUBLE_EQ(title.frame().y, (26 - title.frame().height) / 2);
    EXPECT_EQ(title.frame().x, 42);
    expect_color(title.text_color(), theme::hexc("#F2F3F5"));
    EXPECT_EQ(title.font(), platform::Font::system(15, theme::SEMIBOLD));

    // Without a client the whole sign-in block is left out, its "or" line included, so the address
    // label moves up to y 40 directly below the title row.
    EXPECT_TRUE(texts(*b.view, "Sign in with Google").empty());
    EXPECT_TRUE(texts(*b.view, "or").empty());
    TextField& field_label = text(*b.view, "iCal address (.ics)");
    EXPECT_EQ(field_label.frame().origin(), (platform::Point{16, 40}));
    EXPECT_EQ(field_label.font(), platform::Font::system(12, theme::MEDIUM));
    expect_color(field_label.text_color(), white(0.5));

    ui::FieldBox* field = address_field(*b.view);
    ASSERT_TRUE(field);
    double fy = 40 + field_label.frame().height + 7;
    EXPECT_EQ(field->frame(), Rect(16, fy, 388, 36));
    EXPECT_EQ(field->radius(), theme::R_FIELD);
    EXPECT_EQ(field->value(), "");
    EXPECT_EQ(field->field->placeholder_string(),
              "https://calendar.google.com/calendar/ical/\u2026/basic.ics");
    EXPECT_EQ(field->field->font(), theme::mono(12));
    EXPECT_FALSE(detection_card(*b.view));

    ui::HoverView* more = disclosure(*b.view);
    ASSERT_TRUE(more);
    // The field is 36 high and 12 points separate it from the disclosure row. With a valid address
    // the card comes in between, with the same gap of 12 on both sides.
    double dy = fy + 36 + 12;
    EXPECT_EQ(more->frame(), Rect(12, dy, 388, 22));
    EXPECT_FALSE(more->hover_color());
    EXPECT_TRUE(more->has_hand());
    auto chevron = all_of<platform::ImageView>(*more).at(0);
    EXPECT_EQ(chevron->image()->symbol_name(), "chevron.right");
    // 4.5 is (22 - 13) / 2, which centres the chevron in the row; the question starts 5 points
    // after it, at 18.
    EXPECT_EQ(chevron->frame(), Rect(0, 4.5, 13, 13));
    TextField& q = text(*more, "Where do I find this address?");
    EXPECT_EQ(q.frame().x, 18);
    EXPECT_DOUBLE_EQ(q.frame().y, (22 - q.frame().height) / 2);
    EXPECT_FALSE(help_box(*b.view));

    double by = expect_bottom_buttons(*b.view, dy + 22 + 16);
    auto* add = &button_titled(*b.view, "Add");
    EXPECT_FALSE(add->is_enabled());
    // 48 is the buttons' height of 34 plus 14 below them.
    EXPECT_DOUBLE_EQ(b.height, by + 48);

    // The calls are recorded in the order of the clicks. Back and Cancel both lead to the
    // settings, and neither hands over the draft.
    back[0]->click();
    button_titled(*b.view, "Cancel").click();
    more->click();
    field->field->user_edited("https://exa");
    // An assertion rather than an expectation, so that a missing call ends the test before the
    // list is indexed past its end.
    ASSERT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[0].name, "go_settings");
    EXPECT_EQ(rec.calls[1].name, "go_settings");
    EXPECT_EQ(rec.calls[2].name, "toggle_help");
    EXPECT_EQ(rec.calls[3].name, "draft_url");
    EXPECT_EQ(arg_text(rec.calls[3].args.at(0)), "https://exa");
}

// Follows the card from top to bottom with cy as the running position, then checks what the
// controls report.
TEST_F(AddTest, ValidAddressShowsTheDetectionCard) {
    State s = make_state({ics_entry("a", "Work", "#8FB4FF")});
    s.draft["url"] = VALID;
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    ui::FieldBox* field = address_field(*b.view);
    EXPECT_EQ(field->value(), VALID);

    ui::Card* card = detection_card(*b.view);
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->frame().y, field->frame().max_y() + 12);
    EXPECT_EQ(card->frame().x, 16);
    EXPECT_EQ(card->frame().width, 388);
    expect_color(*card->fill(), white(0.05));
    expect_color(*card->border(), theme::BORDER_INNER);
    EXPECT_EQ(card->radius(), theme::R_CARD);

    calendars::Description about = calendars::describe(VALID);
    // An empty owner would make the search for the owner's text below meaningless, so the test
    // stops here first.
    ASSERT_FALSE(about.owner.empty());
    auto check = all_of<platform::ImageView>(*card).at(0);
    EXPECT_EQ(check->image()->symbol_name(), "checkmark");
    EXPECT_EQ(check->frame(), Rect(13, 13, 16, 16));
    expect_color(*check->content_tint_color(), theme::SUCCESS);
    TextField& owner = text(*card, about.owner);
    EXPECT_EQ(owner.frame(), Rect(34, 13, 328, owner.frame().height));
    expect_color(owner.text_color(), theme::TEXT_GHOST);
    double cy = 13 + owner.frame().height + 3;
    TextField& source = text(*card, about.source);
    EXPECT_EQ(source.frame(), Rect(34, cy, 348, source.frame().height));
    expect_color(source.text_color(), white(0.34));
    cy += source.frame().height + 10;

    auto* name = &only<ui::FieldBox>(*card);
    // 13 + 362 + 13 = 388, so the field fills the card between its paddings.
    EXPECT_EQ(name->frame(), Rect(13, cy, 362, 32));
    EXPECT_EQ(name->radius(), theme::R_BUTTON);
    EXPECT_EQ(name->field->font(), platform::Font::system(13));
    // The suggested name is only the placeholder. The value stays empty until the user types or
    // the draft holds a name.
    EXPECT_EQ(name->field->placeholder_string(), about.suggested_name);
    EXPECT_EQ(name->value(), "");
    // The field's height of 32 plus a gap of 12.
    cy += 44;

    TextField& color = text(*card, "Color");
    EXPECT_EQ(color.frame().origin(), (platform::Point{13, cy + 1}));
    auto swatches = all_of<ui::Swatch>(*card);
    ASSERT_EQ(swatches.size(), calendars::PALETTE.size());
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        // Swatches are 20 wide with 6 between them, hence steps of 26: the third starts 52 points
        // right of the first. The first stands 10 after the measured "Color" label.
        EXPECT_EQ(swatches[i]->frame(),
                  Rect(13 + color.frame().width + 10 + 26.0 * i, cy - 2, 20, 20));
        expect_color(swatches[i]->color(), theme::hexc(calendars::PALETTE[i]));
        // The first palette colour is taken, so the second is what the new calendar gets.
        EXPECT_EQ(swatches[i]->is_selected(), i == 1) << i;
    }
    // The colour row counts as 22 high, and 13 is the card's bottom padding.
    EXPECT_DOUBLE_EQ(card->frame().height, cy + 22 + 13);

    EXPECT_DOUBLE_EQ(disclosure(*b.view)->frame().y, card->frame().max_y() + 12);
    auto* add = &button_titled(*b.view, "Add");
    EXPECT_TRUE(add->is_enabled());
    // "Add" hands over the field's text even when no edit was reported.
    name->set_value("From the field");
    add->click();
    swatches[3]->click();
    name->field->user_edited("Jane");
    // Three calls and not four: set_value changes the field without reporting an edit, so
    // draft_name comes only from user_edited.
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].name, "commit_add");
    EXPECT_EQ(arg_text(rec.calls[0].args.at(0)), "From the field");
    EXPECT_EQ(rec.calls[1].name, "draft_color");
    EXPECT_EQ(arg_text(rec.calls[1].args.at(0)), calendars::PALETTE[3]);
    EXPECT_EQ(rec.calls[2].name, "draft_name");
    EXPECT_EQ(arg_text(rec.calls[2].args.at(0)), "Jane");
}

// The draft's own name and colour have to win over the placeholder and over the automatic choice
// of a free colour.
TEST_F(AddTest, DraftNameAndPickedColourAreShown) {
    State s = make_state();
    s.draft = {{"url", VALID}, {"name", "Jane's"}, {"color", calendars::PALETTE[4]}};
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    ui::Card* card = detection_card(*b.view);
    ASSERT_TRUE(card);
    auto names = all_of<ui::FieldBox>(*card);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0]->value(), "Jane's");
    auto swatches = all_of<ui::Swatch>(*card);
    for (std::size_t i = 0; i < swatches.size(); ++i)
        EXPECT_EQ(swatches[i]->is_selected(), i == 4) << i;
}

// Opening the help turns the chevron down and puts a box between the disclosure row and the CalDAV
// rows.
TEST_F(AddTest, HelpOpen) {
    State s = make_state();
    s.help_open = true;
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    ui::HoverView* more = disclosure(*b.view);
    EXPECT_EQ(all_of<platform::ImageView>(*more).at(0)->image()->symbol_name(), "chevron.down");
    ui::Card* box = help_box(*b.view);
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(box->frame().y, more->frame().max_y() + 6);
    EXPECT_EQ(box->frame().x, 16);
    EXPECT_EQ(box->frame().width, 388);
    expect_color(*box->fill(), theme::BG_HELP);
    EXPECT_EQ(box->radius(), theme::R_FIELD);
    TextField& help = text(*box, HELP_TEXT);
    EXPECT_EQ(help.frame().origin(), (platform::Point{12, 10}));
    // The box is 388 wide and the text keeps 12 points on either side. The height below adds 10
    // above and 10 below.
    EXPECT_EQ(help.frame().width, 364);
    EXPECT_TRUE(help.wraps());
    // The whole text shows: its five lines fit, nothing is cut.
    EXPECT_GT(help.frame().height, 12 * 1.35 * 4);
    // A line is 12 * 1.35 = 16.2 high, so four lines make 64.8 and five with the 2 points of slack
    // make 83. The tiny term allows for floating point rounding.
    EXPECT_LE(help.frame().height, 12 * 1.35 * 5 + 2 + 1e-9);
    expect_color(help.text_color(), white(0.75));
    EXPECT_DOUBLE_EQ(box->frame().height, help.frame().height + 20);
    expect_bottom_buttons(*b.view, box->frame().max_y() + 16);
}

// With a client the view starts with the sign-in button, the domain note and the "or" line, and
// the address part follows below them.
TEST_F(AddTest, SignInBlockWithAClient) {
    configure_client();
    State s = make_state();
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    auto buttons = all_of<ui::Button>(*b.view);
    ASSERT_EQ(buttons.size(), 4u);  // sign in, connect the CalDAV account, Cancel, Add
    EXPECT_EQ(buttons[0]->frame(), Rect(16, 40, 388, 36));
    EXPECT_EQ(buttons[0]->style(), ui::ButtonStyle::Primary);
    EXPECT_EQ(buttons[0]->title_field()->string_value(), "Sign in with Google");
    EXPECT_TRUE(buttons[0]->is_enabled());
    buttons[0]->click();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].name, "sign_in");

    TextField& note = text(*b.view, "example.com accounts");
    // The button ends at 40 + 36 = 76 and the note follows 5 points later.
    EXPECT_EQ(note.frame(), Rect(16, 81, 388, note.frame().height));
    EXPECT_EQ(note.alignment(), platform::TextAlignment::Center);
    expect_color(note.text_color(), white(0.34));
    double y = 81 + note.frame().height + 14;
    TextField& orl = text(*b.view, "or");
    // 195 + 30 / 2 = 210 is the middle of the 420 point wide view. The rules on both sides fill
    // the rest, from 16 to 195 and from 225 to 404.
    EXPECT_EQ(orl.frame(), Rect(195, y, 30, orl.frame().height));
    // The rules carry no text to find them by, so they are counted by their frames, in whichever
    // order they were added.
    int rules = 0;
    for (auto& v : b.view->subviews())
        if (v->frame() == Rect(16, y + 7, 179, 1) || v->frame() == Rect(225, y + 7, 179, 1))
            ++rules;
    EXPECT_EQ(rules, 2);
    EXPECT_DOUBLE_EQ(text(*b.view, "iCal address (.ics)").frame().y, y + orl.frame().height + 12);
    expect_bottom_buttons(*b.view, address_field(*b.view)->frame().max_y() + 12 + 22 + 16);
}

// The names passed to rec.table are the actions left out. The button then stays in place but is
// inert, unlike the case without a client, where it is not built.
TEST_F(AddTest, SignInWithoutTheActionIsDisabled) {
    configure_client();
    State s = make_state();
    auto callbacks = rec.table({"sign_in"});
    Built b = build_add(s, callbacks);
    auto sign_in = all_of<ui::Button>(*b.view).at(0);
    EXPECT_EQ(sign_in->title_field()->string_value(), "Sign in with Google");
    EXPECT_FALSE(sign_in->is_enabled());
    EXPECT_FALSE(sign_in->has_click_action());
}

TEST_F(AddTest, SignInErrorStandsAboveTheFieldLabel) {
    const std::string message =
        "Only example.com accounts can sign in. You signed in as someone@elsewhere.org.";
    // The order matters: configure_client changes the settings and nothing in this loop undoes it,
    // so the pass without a client has to come first.
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "with a client" : "without a client");
        if (client) configure_client();
        State s = make_state();
        s.sign_in_error = message;
        auto callbacks = rec.table();
        Built b = build_add(s, callbacks);
        TextField& error = text(*b.view, message);
        EXPECT_EQ(error.frame().x, 16);
        EXPECT_EQ(error.frame().width, 388);
        EXPECT_TRUE(error.wraps());
        EXPECT_EQ(error.font(), platform::Font::system(11.5));
        expect_color(error.text_color(), theme::CLASH_TEXT);
        // Without the sign-in block the error takes the place at y 40 where the label would stand.
        // With it, the error follows 12 below the "or" line.
        if (!client)
            EXPECT_EQ(error.frame().y, 40);
        else
            EXPECT_DOUBLE_EQ(error.frame().y, text(*b.view, "or").frame().max_y() + 12);
        EXPECT_DOUBLE_EQ(text(*b.view, "iCal address (.ics)").frame().y,
                         error.frame().max_y() + 12);
    }
    // A long failure text is cut to three lines.
    State s = make_state();
    std::string longer;
    // 30 times 26 characters, far more than three lines of 388 points can hold.
    for (int i = 0; i < 30; ++i) longer += "The sign-in failed again. ";
    s.sign_in_error = longer;
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    // Three lines of 11.5 * 1.35 = 15.525 plus 2 make 48.575. The label is still found by its
    // whole text, because the cut affects only what is shown.
    EXPECT_NEAR(text(*b.view, longer).frame().height, 11.5 * 1.35 * 3 + 2, 1e-9);
}

// A web address that is not recognised as a calendar stays in the field for correction, but brings
// no detection card and no way to add it.
TEST_F(AddTest, InvalidAddressKeepsAddDisabled) {
    State s = make_state();
    s.draft["url"] = "https://example.com/calendar";
    auto callbacks = rec.table();
    Built b = build_add(s, callbacks);
    EXPECT_EQ(address_field(*b.view)->value(), "https://example.com/calendar");
    EXPECT_FALSE(detection_card(*b.view));
    // The address and the CalDAV account's three: no name field.
    EXPECT_EQ(all_of<ui::FieldBox>(*b.view).size(), 4u);
    auto* add = &button_titled(*b.view, "Add");
    EXPECT_FALSE(add->is_enabled());
    EXPECT_FALSE(add->has_hand());
}

}  // namespace
}  // namespace quorvel::views::testing
