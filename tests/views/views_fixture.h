#pragma once
// What the view tests share: a fixed Thursday morning in Berlin, meetings placed around it,
// an actions table that records every call, and ways to find things in a built view tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <variant>

#include "calendar_data/event.h"
#include "calendars/calendars.h"
#include "platform/headless/headless.h"
#include "platform/text_field.h"
#include "platform/view.h"
#include "temp_home.h"
#include "ui/button.h"
#include "ui/icon_button.h"
#include "views/state.h"
#include "views/views.h"

namespace quorvel::views::testing {

using calendar_data::Event;
using platform::Color;
using platform::Rect;
using platform::TextField;
using platform::View;

// Thursday 2 May 2024, 10:30:00 in Europe/Berlin (08:30 UTC).
support::TimePoint at(int hour, int minute, int day_offset = 0);

// A meeting today (or day_offset days away) from h1:m1 to h2:m2, stamped against the clock.
Event meeting(const std::string& id, const std::string& summary, int h1, int m1, int h2, int m2,
              int day_offset = 0);

calendars::CalendarEntry ics_entry(const std::string& id, const std::string& name,
                                   const std::string& color);

// Callbacks that record every call by the callback's name, with its arguments. A preference's
// value is recorded as the file holds it ("always", 5, false).
using Arg = std::variant<std::monostate, std::string, bool, int, Event>;
struct Recorder {
    struct Call {
        std::string name;
        std::vector<Arg> args;
    };
    std::vector<Call> calls;
    // Every callback but those named in leave_out (left empty: a feature not offered).
    Callbacks table(const std::vector<std::string>& leave_out = {});
    std::vector<std::string> names() const;
};
std::string arg_text(const Arg& arg);

// Every view of the tree (the root first), depth first.
std::vector<View*> all_views(View& root);
// The views of exactly this class (not of its subclasses), in tree order.
template <class T>
std::vector<T*> all_of(View& root) {
    std::vector<T*> out;
    for (View* v : all_views(root))
        if (typeid(*v) == typeid(T)) out.push_back(static_cast<T*>(v));
    return out;
}
// The one view of exactly this class in the tree; throws (failing the test) for none or several.
template <class T>
T& only(View& root) {
    auto found = all_of<T>(root);
    if (found.size() != 1)
        throw std::runtime_error(std::string("expected one ") + typeid(T).name() + ", found " +
                                 std::to_string(found.size()));
    return *found.front();
}
// The nearest view above `v` of this class (or a subclass); throws when there is none.
template <class T>
T& enclosing(View& v) {
    for (View* p = v.superview(); p; p = p->superview())
        if (auto* t = dynamic_cast<T*>(p)) return *t;
    throw std::runtime_error(std::string("no enclosing ") + typeid(T).name());
}
// The one button with this title; the one icon button showing this symbol.
ui::Button& button_titled(View& root, const std::string& title);
ui::IconButton& icon_button_showing(View& root, const std::string& symbol);
// The text fields showing exactly this text (as shown, after upper-casing).
std::vector<TextField*> texts(View& root, const std::string& text);
TextField& text(View& root, const std::string& text);
// The texts of all labels in tree order.
std::vector<std::string> all_texts(View& root);
// The frame in the root's coordinates.
Rect in_root(const View& v, const View& root);

// The height of the preference rows with every menu closed: one row of 46 (a title and a
// subtitle) for each of PREFERENCE_ROWS.
double preference_rows_height();

void expect_color(const Color& actual, const Color& expected, const std::string& what = "");

// The popover as the controller composes it: a BG_POPOVER card with header, body, footer.
std::shared_ptr<View> compose(const std::shared_ptr<View>& header, double hh,
                              const std::shared_ptr<View>& body, double bh,
                              const std::shared_ptr<View>& footer, double fh);

// Where the renders of the tests go, to look at them.
std::filesystem::path render_dir();

class ViewsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    State make_state(calendars::CalendarList list = {});

    quorvel::testing::TempHome home;
    platform::headless::HeadlessBackend* backend = nullptr;
    Recorder rec;
};

}  // namespace quorvel::views::testing
