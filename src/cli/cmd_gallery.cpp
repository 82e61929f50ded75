// quorvel gallery: every toolkit widget in each of its states, named, to look at and try.
#include <iostream>

#include "calendars/calendars.h"
#include "cli/verbs.h"
#include "platform/desktop_module.h"
#include "platform/headless/headless.h"
#include "platform/scroll_view.h"
#include "platform/text.h"
#include "ui/ui.h"

namespace quorvel::cli {

namespace {

using namespace quorvel::ui;
using platform::Rect;
using platform::View;

// Sizes in points. Two columns and the gap make a gallery 860 wide (2 * 420 + 20). Within a column
// the widgets start at 16 + 130 = 146, which leaves 274 up to its edge; the 250-wide fields below
// fit in that.
constexpr double COL_W = 420;
constexpr double GAP = 20;
constexpr double NAME_W = 130;

// Lays widgets out down one column: a section heading, then rows of "name  widget…".
class Column {
  public:
    // Keeps a reference to root, so the column must not outlive it. y is where the first heading
    // starts, and heading and row move it down as they add views. status is shared by both
    // columns.
    Column(View& root, double x, double y, std::shared_ptr<TextField> status)
        : m_root(root), m_x(x), m_y(y), m_status(std::move(status)) {}

    void heading(const std::string& text) {
        // Each step moves m_y on: 10 above the title, the title's own height, 8 below it, then 9
        // for the separator and the space under it. A heading therefore takes its title's height
        // plus 27.
        m_y += 10;
        auto h = section_header(text);
        h->set_frame_origin({m_x + 16, m_y});
        m_root.add_subview(h);
        m_y += h->frame().height + 8;
        auto sep = separator(COL_W - 32, m_x + 16, m_y);
        m_root.add_subview(sep);
        m_y += 9;
    }

    // One row: the name at the left, the widgets after it, the row as high as the tallest.
    void row(const std::string& name, std::vector<std::shared_ptr<View>> widgets, double gap = 10) {
        // Works in two passes, since the row height must be known before anything can be centred
        // in it. The widgets must not be null and must have their final size, because their frames
        // decide the height here and the spacing below.
        double h = 0;
        for (auto& w : widgets) h = std::max(h, w->frame().height);
        auto n = label(name, 11, {.color = theme::TEXT_TERTIARY, .width = NAME_W - 8});
        // The name counts as well, so a row of very low widgets still leaves room for its text.
        h = std::max(h, n->frame().height);
        // Centres the name in the row: a name 14 high beside a button 30 high is moved down by (30
        // - 14) / 2 = 8.
        n->set_frame_origin({m_x + 16, m_y + (h - n->frame().height) / 2});
        m_root.add_subview(n);
        double x = m_x + 16 + NAME_W;
        for (auto& w : widgets) {
            w->set_frame_origin({x, m_y + (h - w->frame().height) / 2});
            m_root.add_subview(w);
            x += w->frame().width + gap;
        }
        // The next row starts 10 below the tallest item of this one, so the order of calls is the
        // order on the page.
        m_y += h + 10;
    }

    std::function<void()> report(const std::string& what) {
        // The returned function holds a copy of the shared pointer and not the column itself. The
        // columns are locals of build_gallery and are gone by the time someone clicks in the
        // window.
        auto status = m_status;
        return [status, what] { status->set_string_value("Last action: " + what); };
    }
    double y() const { return m_y; }

  private:
    View& m_root;
    double m_x, m_y;
    std::shared_ptr<TextField> m_status;
};

template <class T>
std::shared_ptr<T> make(double w, double h) {
    // The origin is zero because row, or the caller for nested views, places the widget later.
    // Width and height are what row goes by.
    return std::make_shared<T>(Rect{0, 0, w, h});
}

void hover(const std::shared_ptr<HoverView>& v) {
    // Sends the pointer event directly, so that a still picture can show the hovered look without
    // a mouse.
    v->mouseEntered();
}

// Builds the whole tree and returns its root. Both columns start at the same height and grow
// separately; the footer is placed once both are done. Callbacks hold the status label by shared
// pointer, so they go on working after the function returns.
std::shared_ptr<Card> build_gallery() {
    // The height of 100 is temporary. The real one depends on the rows and is set at the very end.
    auto root = std::make_shared<Card>(Rect{0, 0, 2 * COL_W + GAP, 100});
    root->configure({.fill = theme::BG_POPOVER, .radius = 0});

    // Made first because the columns and click handlers need it, but placed and added last, below
    // the longer column.
    auto status =
        label("Last action: none", 12, {.color = theme::TEXT_LABEL, .width = 2 * COL_W - 32});
    auto title = label("Quorvel toolkit gallery", 13,
                       {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY});
    title->set_frame_origin({16, 14});
    root->add_subview(title);
    // Shows the families the platform resolved for the two fonts, which tells the reader which
    // fonts a rendering was made with.
    auto fonts = label("UI font: " + platform::resolved_family(platform::Font::system(13)) +
                           "   monospaced: " + platform::resolved_family(theme::mono(12)),
                       11, {.color = theme::TEXT_FAINT});
    // Starts 12 after the measured end of the title, so title must have its size before this line.
    fonts->set_frame_origin({16 + title->frame().width + 12, 16});
    root->add_subview(fonts);

    // Left column: text, symbols and passive views.
    Column left(*root, 0, 36, status);
    left.heading("Labels");
    left.row("label 13", {label("Design review", 13)});
    left.row("medium / semibold", {label("Medium 13", 13, {.weight = theme::MEDIUM}),
                                   label("Semibold 13", 13, {.weight = theme::SEMIBOLD})});
    // This row and the next show the same text, once with equal-width digits and once without. The
    // many 1s make the difference plain, as a proportional 1 is usually narrower than other
    // digits.
    left.row("tabular 26",
             {label("11:11 · 4m 59s", 26,
                    {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY, .tabular = true})});
    left.row("proportional 26", {label("11:11 · 4m 59s", 26,
                                       {.weight = theme::SEMIBOLD, .color = theme::TEXT_PRIMARY})});
    auto right = label("12m left", 12,
                       {.color = theme::ACCENT,
                        .width = 150,
                        .tabular = true,
                        .align = platform::TextAlignment::Right});
    // The faint fill shows the extent of the label's frame, so one can see that the text sits at
    // its right edge. The cut and wrapping labels below get a fill in the same way.
    right->set_background_color(theme::white(0.04));
    left.row("right, width 150", {right});
    // The fixed width of 150 is far less than the text needs, which forces the cut that this row
    // shows.
    auto cut = label("A meeting title far too long for its place", 13, {.width = 150});
    cut->set_background_color(theme::white(0.04));
    left.row("width 150, cut", {cut});
    left.row("tracking + upper", {label("to go", 10,
                                        {.weight = theme::SEMIBOLD,
                                         .color = theme::TEXT_SECTION,
                                         .tracking = 0.7,
                                         .upper = true})});
    left.row("section_header", {section_header("Today"), section_header("Up next", theme::ACCENT)});
    auto wrap2 =
        wrapping_label("Weekly planning with the whole product group and guests from design", 13,
                       {.color = theme::TEXT_PRIMARY, .width = 240});
    wrap2->set_background_color(theme::white(0.04));
    left.row("wrapping, 2 lines", {wrap2});
    auto wrap1 = wrapping_label("Short text", 12,
                                {.color = theme::TEXT_TERTIARY, .width = 240, .max_lines = 3});
    wrap1->set_background_color(theme::white(0.04));
    left.row("wrapping, short", {wrap1});
    auto m = label("https://calendar.example.com/x.ics", 12, {});
    // The label was sized with its first font, so after the change size_to_fit has to measure it
    // again. Otherwise row would centre and space it by the old frame.
    m->set_font(theme::mono(12));
    m->size_to_fit();
    left.row("mono 12", {m});

    left.heading("Symbols");
    // One row for each weight, with the same seven symbols at the same size, so that the strokes
    // can be compared from row to row.
    for (auto weight : {theme::REGULAR, theme::MEDIUM, theme::SEMIBOLD}) {
        std::vector<std::shared_ptr<View>> syms;
        for (const char* name : {"chevron.left", "chevron.right", "chevron.down", "arrow.clockwise",
                                 "slider.horizontal.3", "plus", "checkmark"})
            syms.push_back(symbol(name, 15, theme::TEXT_BODY, weight));
        std::string wname = weight == theme::REGULAR  ? "regular"
                            : weight == theme::MEDIUM ? "medium"
                                                      : "semibold";
        left.row("15 pt " + wname, syms, 8);
    }
    left.row("sizes 11 / 20 / 28", {symbol("arrow.clockwise", 11, theme::ACCENT),
                                    symbol("arrow.clockwise", 20, theme::ACCENT),
                                    symbol("arrow.clockwise", 28, theme::ACCENT)});
    // The symbol is tested and then dropped: the row shows a text saying whether an image came
    // back, so a null pointer never reaches row.
    auto unknown =
        label(symbol("calendar.badge.plus", 15, theme::TEXT_BODY) ? "shown" : "no image (left out)",
              12, {.color = theme::TEXT_TERTIARY});
    left.row("unknown name", {unknown});

    left.heading("Cards, dots and badges");
    auto c_fill = make<Card>(120, 44);
    c_fill->configure({.fill = theme::CARD_NOW});
    auto c_grad = make<Card>(120, 44);
    c_grad->configure(
        {.gradient = std::pair{theme::CARD_TOP, theme::CARD_BOTTOM}, .radius = theme::R_HERO});
    left.row("fill / gradient", {c_fill, c_grad});
    auto c_now = make<Card>(120, 44);
    // Designated initialisers must follow the order in which the fields are declared, so a field
    // added here has to go in its declared place. Those left out keep their defaults.
    c_now->configure({.fill = theme::CARD_NOW,
                      .border = theme::NOW_BORDER,
                      .radius = theme::R_HERO,
                      .accent = theme::LIVE_DOT});
    auto c_square = make<Card>(120, 44);
    c_square->configure({.fill = theme::BG_HELP, .border = theme::BORDER_INNER, .radius = 0});
    left.row("accent / square", {c_now, c_square});
    left.row("Dot 7 / 9", {std::make_shared<Dot>(Rect{0, 0, 7, 7}, theme::LIVE_DOT),
                           std::make_shared<Dot>(Rect{0, 0, 9, 9}, theme::hexc("#F2A65A"))});
    left.row("Badge", {std::make_shared<Badge>("now", true), std::make_shared<Badge>("next", true),
                       std::make_shared<Badge>("clash", false)});

    // Right column: the controls.
    Column col(*root, COL_W + GAP, 36, status);
    col.heading("Hover views");
    auto hv_rest = make<HoverView>(86, 34);
    hv_rest->configure({.on_click = col.report("row clicked")});
    auto hv_hover = make<HoverView>(86, 34);
    hv_hover->configure({.on_click = col.report("row clicked")});
    hover(hv_hover);
    auto hv_off = make<HoverView>(86, 34);
    hv_off->configure({.enabled = false});
    // The disabled view gets the pointer event too, so the gallery shows how it looks under the
    // mouse and not merely at rest.
    hover(hv_off);
    // Adds a caption inside each view, 10 from its left edge and centred in the height of 34. The
    // views are already configured; the caption is a subview that moves along when row places its
    // parent.
    for (auto& [v, t] : {std::pair{hv_rest, "rest"}, {hv_hover, "hovered"}, {hv_off, "disabled"}}) {
        auto l = label(t, 12, {.color = theme::TEXT_TERTIARY});
        l->set_frame_origin({10, (34 - l->frame().height) / 2});
        v->add_subview(l);
    }
    col.row("HoverView", {hv_rest, hv_hover, hv_off});

    col.heading("Buttons");
    // Each style gives a row of three: at rest, hovered and disabled. The disabled button has no
    // click handler and is hovered as well.
    for (auto [style, name] : {std::pair{ButtonStyle::Primary, "primary"},
                               {ButtonStyle::Soft, "soft"},
                               {ButtonStyle::Ghost, "ghost"}}) {
        // setup returns the widget, so it can be made and configured in one expression. The name
        // is a plain C string and is wrapped in std::string so that the text can be joined with +.
        auto rest = make<Button>(76, 30)->setup(
            "Join", {.style = style, .on_click = col.report(std::string(name) + " button")});
        auto hovered = make<Button>(76, 30)->setup(
            "Hovered", {.style = style, .on_click = col.report(std::string(name) + " button")});
        hover(hovered);
        auto disabled = make<Button>(76, 30)->setup("Disabled", {.style = style, .enabled = false});
        hover(disabled);
        col.row(std::string("Button ") + name, {rest, hovered, disabled});
    }
    auto small = make<Button>(64, 24)->setup(
        "Copy link",
        {.style = ui::ButtonStyle::Soft, .on_click = col.report("small button"), .size = 11.5});
    small->set_radius(theme::R_SMALL);
    col.row("soft, 11.5, R_SMALL", {small});
    auto ib = make<IconButton>(28, 28)->setup("arrow.clockwise", col.report("refresh"));
    auto ib_h = make<IconButton>(28, 28)->setup("slider.horizontal.3", col.report("settings"));
    hover(ib_h);
    auto back = make<IconButton>(26, 26)->setup("chevron.left", col.report("back"));
    // No symbol is expected under this name. The button is still laid out and hovered, which shows
    // what an icon button looks like without its picture.
    auto ib_missing =
        make<IconButton>(28, 28)->setup("no.such.symbol", col.report("icon without symbol"));
    hover(ib_missing);
    col.row("IconButton", {ib, ib_h, back, ib_missing});
    // The links start at zero size, while row spaces widgets by their frames. The width therefore
    // has to come from setup; without it the three links would lie nearly on top of one another.
    auto link = make<TextLink>(0, 0)->setup("Quit", col.report("Quit link"));
    auto link_h = make<TextLink>(0, 0)->setup("Quit", col.report("Quit link"));
    hover(link_h);
    auto remove = make<TextLink>(0, 0)->setup("Remove", col.report("Remove link"),
                                              {.color = theme::TEXT_MUTED, .size = 11});
    col.row("TextLink", {link, link_h, remove}, 16);

    col.heading("Toggles and swatches");
    // report gives a function without arguments, so a small lambda adapts it to the bool the
    // switch passes. This first handler is replaced by report_switch a few lines on, before anyone
    // can click.
    auto sw_off = make<Switch>(38, 22)->setup(false, [r = col.report("")](bool) { r(); });
    // Captures the shared pointer by value, like Column::report, because the switches outlive this
    // function. The checkbox and text handlers below do the same.
    auto report_switch = [status](bool on) {
        status->set_string_value(std::string("Last action: switch ") + (on ? "on" : "off"));
    };
    sw_off->set_on_toggle(report_switch);
    auto sw_on = make<Switch>(38, 22)->setup(true, report_switch);
    col.row("Switch off / on", {sw_off, sw_on});
    auto report_box = [status](bool on) {
        status->set_string_value(std::string("Last action: checkbox ") +
                                 (on ? "checked" : "cleared"));
    };
    auto cb_on = make<Checkbox>(17, 17)->setup(true, theme::ACCENT, report_box);
    auto cb_off = make<Checkbox>(17, 17)->setup(false, theme::ACCENT, report_box);
    auto cb_col = make<Checkbox>(17, 17)->setup(true, theme::hexc("#7FE0A8"), report_box);
    auto cb_plain = make<Checkbox>(17, 17);  // never set up: checked in ACCENT
    col.row("Checkbox", {cb_on, cb_off, cb_col, cb_plain}, 14);
    std::vector<std::shared_ptr<View>> swatches;
    // Follows the length of the palette, so a new calendar colour appears here without a change.
    // The index test marks the second swatch, i == 1, as the selected one.
    for (std::size_t i = 0; i < calendars::PALETTE.size(); ++i)
        swatches.push_back(
            make<Swatch>(20, 20)->setup(theme::hexc(calendars::PALETTE[i]), i == 1,
                                        col.report("swatch " + calendars::PALETTE[i])));
    col.row("Swatch (2nd selected)", swatches);

    col.heading("Scroll view");
    // Twelve rows at a step of 26 make the content 312 high, three times the 104 that the scroll
    // view shows.
    auto list = std::make_shared<FlippedView>(Rect{0, 0, 250, 12 * 26});
    for (int i = 0; i < 12; ++i) {
        auto row = make<HoverView>(250, 25);
        // Rows are 25 high at a step of 26, which leaves one point between neighbours. The third
        // row, i == 2, starts at 52.
        row->set_frame_origin({0, i * 26.0});
        row->configure({.on_click = col.report("list row " + std::to_string(i + 1))});
        auto t = label("Row " + std::to_string(i + 1), 12, {.color = theme::TEXT_BODY});
        t->set_frame_origin({10, (25 - t->frame().height) / 2});
        row->add_subview(t);
        list->add_subview(row);
    }
    auto scroller = std::make_shared<platform::ScrollView>(Rect{0, 0, 250, 104});
    scroller->set_draws_background(false);
    scroller->set_has_vertical_scroller(true);
    // Keeps the scroller in view all the time, so it also shows in the rendered picture, where
    // nobody is scrolling.
    scroller->set_autohides_scrollers(false);
    scroller->set_document_view(list);
    // 52 is two steps of 26, so row 3 is at the top and rows 3 to 6 fill the 104 points. The
    // document view must be set before this, as there is nothing to scroll until then.
    scroller->scroll_to_point({0, 52});
    col.row("ScrollView (at row 3)", {scroller});

    col.heading("Field boxes");
    auto report_text = [status](const std::string& t) {
        status->set_string_value("Last action: typed \"" + t + "\"");
    };
    auto fb_empty = make<FieldBox>(250, 36)->setup("https://calendar.google.com/…/basic.ics",
                                                   {.on_change = report_text});
    col.row("empty, placeholder", {fb_empty});
    auto fb_text = make<FieldBox>(250, 36)->setup("Name", {.on_change = report_text});
    // The value is set after setup, whose first argument is the placeholder: this box shows "Team
    // calendar" and not "Name".
    fb_text->set_value("Team calendar");
    col.row("with text", {fb_text});
    auto fb_mono = make<FieldBox>(250, 32)->setup(
        "", {.monospaced = true, .size = 13, .on_change = report_text, .radius = theme::R_BUTTON});
    fb_mono->set_value("https://example.com/feed.ics");
    col.row("mono 13, 32 high, R 8", {fb_mono});
    auto fb_edit = make<FieldBox>(250, 36)->setup("Search", {.on_change = report_text});
    fb_edit->set_value("Editing");
    // Puts the inner field into editing from code, so the focused look can be seen without a
    // click.
    fb_edit->field->begin_editing();
    col.row("editing (focused)", {fb_edit});

    // The footer goes under the longer column. If the columns end at 900 and 850, the separator is
    // at 906 and the status line at 916.
    double y = std::max(left.y(), col.y()) + 6;
    root->add_subview(separator(2 * COL_W + GAP, 0, y));
    status->set_frame_origin({16, y + 10});
    root->add_subview(status);
    root->set_frame_size({2 * COL_W + GAP, y + 10 + status->frame().height + 14});
    return root;
}

void setup(CLI::App& app) {
    auto* cmd = app.add_subcommand("gallery", "Show every toolkit widget in each of its states");
    // Static because the callback reads these variables after setup has returned. scale starts at
    // 1, the value used when --scale is not given.
    static std::string out;
    static double scale = 1;
    static bool window = false;
    cmd->add_option("--out", out, "Render the gallery to this PNG file");
    cmd->add_option("--scale", scale, "Pixels per point in the PNG (1 or 2)")
        ->check(CLI::IsMember({1.0, 2.0}));
    cmd->add_flag("--window", window,
                  "Open the gallery in a window to try hover, clicks and typing");
    cmd->callback([] {
        // Refused before anything is built, since without a file or a window the gallery would
        // have nowhere to go. Both may be given together: the picture is written first, then the
        // window opens.
        if (out.empty() && !window)
            throw Exit{2, "quorvel gallery: give --out FILE.png or --window"};
        // Must come before build_gallery, which reads text sizes and font families from the
        // platform while it lays the widgets out.
        platform::headless::install();
        auto root = build_gallery();
        if (!out.empty()) {
            // The layout is in points and does not change with the scale: at 2 the gallery, 860
            // points wide, becomes a picture 1720 pixels wide.
            platform::headless::render(*root, scale).write_png(out);
            std::cout << out << "\n";
        }
        if (window) {
            // The desktop module is loaded only when a window is asked for, so --out works in a
            // build or on a machine without it.
            const auto& loaded = platform::load_desktop_module();
            // A missing module is told apart from one that failed to load, because only the second
            // has a problem text to show. Both exit with status 2.
            if (loaded.missing)
                throw Exit{2,
                           "quorvel gallery: this build has no desktop backend (QUORVEL_BUILD_GTK "
                           "is off)"};
            if (!loaded.module)
                throw Exit{
                    2, "quorvel gallery: cannot load the desktop backend (" + loaded.problem + ")"};
            // The window gets the same tree that was rendered, with its hovered and editing states
            // already set. A non-zero result becomes the exit status of the command, with an empty
            // message.
            int status = loaded.module->show_in_window(root, "Quorvel gallery");
            if (status != 0) throw Exit{status, ""};
        }
    });
}

const Verb verb(60, setup);

}  // namespace

}  // namespace quorvel::cli
