#pragma once
// The offscreen backend: the caller drives the main queue and the clock, the status item
// remembers what it was given, and any view tree renders to a PNG.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/pointer_router.h"
#include "platform/popover.h"
#include "platform/status_item.h"
#include "platform/view.h"
#include "support/clock.h"

struct _cairo_surface;

namespace quorvel::platform::headless {

// Timers count time on the clock seam of support, so tests that fix the clock move timers
// with advance(); run() lets the (real or started) clock drive them.
class HeadlessApplication : public Application {
  public:
    HeadlessApplication();
    ~HeadlessApplication() override;

    void post(std::function<void()> fn) override;
    std::shared_ptr<Timer> schedule_timer(double seconds, bool repeats,
                                          std::function<void()> fn) override;
    void run() override;
    void terminate() override;
    void activate() override { ++m_activations; }
    void set_accessory() override { m_accessory = true; }
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main; }

    // Runs queued functions (and those they queue) until the queue is empty; the count run.
    int run_pending();
    // Fires every timer whose time has come on the clock, then drains the queue.
    int fire_due_timers();
    // Moves a fixed or started clock forward by `seconds`, firing each timer at its own
    // moment on the way (a 1-s timer fires three times in three seconds), draining the queue
    // after each.
    void advance(double seconds);
    // Waits (in real time) until something is queued or `timeout` passes; for tests whose
    // worker threads post back.
    bool wait_for_post(std::chrono::milliseconds timeout);

    bool terminated() const { return m_terminated; }
    int activations() const { return m_activations; }
    bool accessory() const { return m_accessory; }
    std::size_t live_timers() const;
    // Makes the calling thread the main thread (run() does this itself).
    void adopt_current_thread() { m_main = std::this_thread::get_id(); }

    struct TimerEntry;

  private:
    std::optional<support::TimePoint> next_due() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // run()'s wait: until the next timer, a post, or a step of the wall clock timers count on.
    support::Sleeper m_sleeper;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::shared_ptr<TimerEntry>> m_timers;
    std::thread::id m_main;
    bool m_terminated = false;
    bool m_accessory = false;
    int m_activations = 0;
};

class HeadlessStatusItem : public StatusItem {
  public:
    void set_title(const std::string& title) override;
    void set_attributed_title(const std::string& title, Color foreground) override;
    void set_image(std::optional<Image> image) override;
    void set_action(std::function<void()> action) override { m_action = std::move(action); }
    void set_icon_face(IconFace face) override;
    void set_icon_countdown(IconCountdown when) override { m_icon_countdown = when; }
    void set_tooltip(const std::string& title, const std::string& text) override;
    void set_tooltip_suppressed(bool suppressed) override { m_tip_suppressed = suppressed; }
    void set_menu(std::vector<StatusMenuItem> items) override { m_menu = std::move(items); }

    std::string title() const override { return m_title; }
    std::optional<Color> title_color() const override { return m_color; }
    std::optional<Image> image() const override { return m_image; }
    IconFace icon_face() const override { return m_face; }
    Rect button_frame() const override;

    IconCountdown icon_countdown() const { return m_icon_countdown; }
    const std::string& tooltip_title() const { return m_tip_title; }
    const std::string& tooltip_text() const { return m_tip_text; }
    // What a bar would show now: nothing while suppressed.
    bool tooltip_suppressed() const { return m_tip_suppressed; }
    const std::vector<StatusMenuItem>& menu() const { return m_menu; }

    // A click on the button: sends the action.
    void click();
    // Told after every change of title, colour or image (the icon face and the tooltip are
    // set before the title they go with: the title's change tells of all three).
    void set_on_change(std::function<void()> fn) { m_on_change = std::move(fn); }
    int title_sets() const { return m_title_sets; }

  private:
    void changed();
    std::string m_title;
    std::optional<Color> m_color;
    std::optional<Image> m_image;
    IconFace m_face;
    IconCountdown m_icon_countdown = IconCountdown::Automatic;
    std::string m_tip_title, m_tip_text;
    bool m_tip_suppressed = false;
    std::vector<StatusMenuItem> m_menu;
    std::function<void()> m_action;
    std::function<void()> m_on_change;
    int m_title_sets = 0;
};

// Pixels of a render, kept for probing and writing.
class Rendering {
  public:
    Rendering(int width_px, int height_px, double scale);
    // Pixels left as the allocator gives them, for a painter told to clear them first.
    static Rendering uncleared(int width_px, int height_px, double scale);
    ~Rendering();
    Rendering(Rendering&&) noexcept;
    Rendering& operator=(Rendering&&) = delete;
    Rendering(const Rendering&) = delete;

    struct Pixel {
        int r, g, b, a;  // 0..255, not premultiplied
    };
    int width_px() const { return m_width; }
    int height_px() const { return m_height; }
    double scale() const { return m_scale; }
    // The pixel that covers the point (x, y), given in points.
    Pixel at(double x, double y) const;
    Pixel at_px(int x, int y) const;
    void write_png(const std::filesystem::path& path) const;
    _cairo_surface* surface() const { return m_surface; }

  private:
    Rendering(_cairo_surface* surface, int width_px, int height_px, double scale)
        : m_surface(surface), m_width(width_px), m_height(height_px), m_scale(scale) {}
    _cairo_surface* m_surface;
    int m_width, m_height;
    double m_scale;
};

// Draws the view (at its frame's size, its top-left at the image's top-left) at scale 1 or 2,
// over a transparent or given background.
Rendering render(View& view, double scale = 1, std::optional<Color> background = std::nullopt);

// A window nobody sees: holds a view tree, routes simulated input to it the way a desktop
// window would, and renders it.
class OffscreenWindow : public ViewHost {
  public:
    explicit OffscreenWindow(std::shared_ptr<View> root = nullptr);
    ~OffscreenWindow() override;

    void set_root(std::shared_ptr<View> root);
    View* root() const { return m_root.get(); }
    PointerRouter& router() { return m_router; }

    // Points in the root's coordinates.
    void move(Point p);
    void leave();
    void click(Point p);
    void press(Point p);
    void release(Point p);
    void scroll(Point p, double dy);
    void type(const std::string& text);
    void backspace();
    void tab();
    // A key as the keyboard gives it; false when no control used it.
    bool key(Key k, bool shift = false);

    Rendering render(double scale = 1, std::optional<Color> background = std::nullopt);

    // How many redraw requests arrived since the last render.
    int pending_redraws() const { return m_redraws; }
    // The rectangles the views asked to be drawn again since the last render or repaint,
    // in root points (empty ones left out).
    const std::vector<Rect>& damage() const { return m_damage; }
    // Draws only the damaged rectangles (each grown by DAMAGE_MARGIN to whole pixels) onto an
    // earlier render of this window at its scale, as a desktop surface does.
    void repaint(Rendering& onto, std::optional<Color> background = std::nullopt);
    void view_needs_display(Rect rect) override;
    void view_tree_changed() override;
    void view_tree_rebuilt() override;

  private:
    std::shared_ptr<View> m_root;
    PointerRouter m_router;
    int m_redraws = 0;
    std::vector<Rect> m_damage;
    bool m_refreshing = false;
};

class HeadlessPopover : public Popover {
  public:
    void set_content_view(std::shared_ptr<View> view) override;
    std::shared_ptr<View> content_view() const override { return m_content; }
    void set_content_size(Size size) override;
    Size content_size() const override { return m_size; }
    void set_transient(bool t) override { m_transient = t; }
    void set_animates(bool a) override { m_animates = a; }
    void set_dark_appearance(bool d) override { m_dark = d; }
    void set_border(Color color, double radius) override {
        m_border = color;
        m_radius = radius;
    }
    // As high as the test's screen allows (unlimited unless set).
    double max_content_height(StatusItem&) const override { return m_screen_room; }
    void set_screen_room(double height) { m_screen_room = height; }
    void show_relative_to(StatusItem& item) override;
    bool is_shown() const override { return m_shown; }
    void close() override;
    void perform_close() override { close(); }
    void set_on_close(std::function<void()> fn) override { m_on_close = std::move(fn); }
    void set_on_escape(std::function<void()> fn) override { m_on_escape = std::move(fn); }

    // A click outside the popover: a transient one closes.
    void click_outside();
    // A key while the popover has the keyboard: to its controls, then Escape to its handler.
    void press_key(Key k, bool shift = false);
    OffscreenWindow& window() { return m_window; }
    bool transient() const { return m_transient; }
    bool animates() const { return m_animates; }
    bool dark() const { return m_dark; }
    std::optional<Color> border() const { return m_border; }
    double radius() const { return m_radius; }
    Rect anchor() const { return m_anchor; }

  private:
    OffscreenWindow m_window;
    std::shared_ptr<View> m_content;
    Size m_size;
    Rect m_anchor;
    std::function<void()> m_on_close;
    std::function<void()> m_on_escape;
    bool m_shown = false;
    bool m_transient = false;
    bool m_animates = true;
    bool m_dark = false;
    std::optional<Color> m_border;
    double m_radius = 0;
    double m_screen_room = std::numeric_limits<double>::infinity();
};

// Opening and the login item, recorded instead of done; programs really run.
class RecordingSystem : public System {
  public:
    void open(const std::string& target) override { m_opened.push_back(target); }
    bool is_login_item() override { return m_login_item; }
    void set_login_item(bool enabled) override;

    const std::vector<std::string>& opened() const { return m_opened; }
    // Makes the next set_login_item fail, as a desktop that refuses would.
    void fail_login_item(bool fail) { m_fail = fail; }
    void set_login_item_present(bool present) { m_login_item = present; }

  private:
    std::vector<std::string> m_opened;
    bool m_login_item = false;
    bool m_fail = false;
};

class HeadlessBackend : public Backend {
  public:
    const char* name() const override { return "headless"; }
    HeadlessApplication& application() override { return m_app; }
    std::shared_ptr<StatusItem> make_status_item() override;
    std::shared_ptr<Popover> make_popover() override;
    // Answers from the script (in order); with none left, the first button and the given text.
    AlertResponse run_modal(const Alert& alert) override;
    Clipboard& clipboard() override { return m_clipboard; }
    RecordingSystem& system() override { return m_system; }
    void set_main_menu(const std::vector<Menu>& menus) override { m_menus = menus; }

    // The answers the next alerts get, and every alert shown so far.
    void script_alerts(std::vector<AlertResponse> answers) {
        m_answers.assign(answers.begin(), answers.end());
    }
    const std::vector<Alert>& alerts() const { return m_alerts; }
    const std::vector<Menu>& main_menu() const { return m_menus; }

    // Everything made so far, for tests and the command line to look at.
    const std::vector<std::shared_ptr<HeadlessStatusItem>>& status_items() const { return m_items; }
    const std::vector<std::weak_ptr<HeadlessPopover>>& popovers() const { return m_popovers; }
    std::shared_ptr<HeadlessPopover> last_popover() const;
    // The room the screen leaves every popover made from now on (unlimited unless set).
    void set_screen_room(double height) { m_screen_room = height; }

  private:
    HeadlessApplication m_app;
    MemoryClipboard m_clipboard;
    RecordingSystem m_system;
    std::deque<AlertResponse> m_answers;
    std::vector<Alert> m_alerts;
    std::vector<Menu> m_menus;
    std::vector<std::shared_ptr<HeadlessStatusItem>> m_items;
    std::vector<std::weak_ptr<HeadlessPopover>> m_popovers;
    double m_screen_room = std::numeric_limits<double>::infinity();
};

// Installs a fresh headless backend (replacing any other) and returns it.
HeadlessBackend& install();

}  // namespace quorvel::platform::headless
