#include "platform/gtk/gtk_main_loop.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace quorvel::platform::gtk {

namespace {

// An exception must not unwind through GLib's C frames. Caught here, it also leaves the rest of
// the queue to run.
void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "quorvel: a main-queue function failed: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "quorvel: a main-queue function failed\n";
    }
}

struct TimerState {
    std::function<void()> fn;
    double interval = 0;
    bool repeats = false;
    bool valid = true;
    // Zero once the source has ended or been removed, so its id is not removed twice.
    guint source = 0;
};

class GtkTimer : public Timer {
  public:
    explicit GtkTimer(std::shared_ptr<TimerState> s) : m_state(std::move(s)) {}
    void invalidate() override {
        if (!m_state->valid) return;
        m_state->valid = false;
        if (m_state->source) g_source_remove(m_state->source);
        m_state->source = 0;
    }
    bool is_valid() const override { return m_state->valid; }
    double interval() const override { return m_state->interval; }

  private:
    std::shared_ptr<TimerState> m_state;
};

// GLib holds one reference to the timer's state for as long as its source lives.
gboolean fire_timer(gpointer data) {
    // A copy, so the state and the running fn outlive whatever fn does to the handle.
    auto state = *static_cast<std::shared_ptr<TimerState>*>(data);
    if (!state->valid) return G_SOURCE_REMOVE;
    // A one-shot is marked finished before fn runs. An invalidate() from inside fn then returns
    // early, and the source ends through the return value.
    if (!state->repeats) {
        state->valid = false;
        state->source = 0;
    }
    run_guarded(state->fn);
    return state->repeats && state->valid ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drop_timer(gpointer data) {
    delete static_cast<std::shared_ptr<TimerState>*>(data);
}

}  // namespace

GtkMainLoop::GtkMainLoop() : m_main(std::this_thread::get_id()) {}
GtkMainLoop::~GtkMainLoop() = default;

void GtkMainLoop::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    // One idle source serves any number of posts until drain finds the queue empty.
    if (!m_drain_scheduled) {
        m_drain_scheduled = true;
        g_idle_add(reinterpret_cast<GSourceFunc>(&GtkMainLoop::drain), this);
    }
}

int GtkMainLoop::drain(void* p) {
    auto* self = static_cast<GtkMainLoop*>(p);
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(self->m_mutex);
            // The flag is cleared under the same lock as the check. A post therefore either lands
            // before it and is run by this drain, or sees false and schedules a new one.
            if (self->m_queue.empty()) {
                self->m_drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            fn = std::move(self->m_queue.front());
            self->m_queue.pop_front();
        }
        // Called without the lock, so fn may itself post; that function runs in this same drain.
        run_guarded(fn);
    }
}

std::shared_ptr<Timer> GtkMainLoop::schedule_timer(double seconds, bool repeats,
                                                   std::function<void()> fn) {
    auto state = std::make_shared<TimerState>();
    state->fn = std::move(fn);
    state->interval = seconds;
    state->repeats = repeats;
    // Rounded up: a timer set for a moment never fires before it.
    auto ms = static_cast<guint>(std::max(1.0, std::ceil(seconds * 1000)));
    state->source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fire_timer,
                                       new std::shared_ptr<TimerState>(state), drop_timer);
    return std::make_shared<GtkTimer>(state);
}

void GtkMainLoop::run() {
    m_main = std::this_thread::get_id();
    if (!m_terminated) gtk_main();
}

void GtkMainLoop::terminate() {
    m_terminated = true;
    // From any thread: the quit itself runs on the main loop.
    // An alert runs a loop of its own inside the main one: the main loop can end only once
    // every alert has, so they are closed (as without a button) first.
    g_idle_add(
        [](gpointer self) -> gboolean {
            auto* loop = static_cast<GtkMainLoop*>(self);
            for (auto it = loop->m_modals.rbegin(); it != loop->m_modals.rend(); ++it)
                gtk_dialog_response(*it, GTK_RESPONSE_DELETE_EVENT);
            if (gtk_main_level() > 0) gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkMainLoop::activate() {
    // Only the list is ours to free; the windows in it are not.
    std::unique_ptr<GList, decltype(&g_list_free)> windows(gtk_window_list_toplevels(),
                                                           &g_list_free);
    // The app's own windows take the keyboard; a tray icon's plug and menus never should.
    // The popover goes last, so that it ends up holding the keyboard.
    std::vector<GtkWindow*> normal, popovers;
    for (GList* l = windows.get(); l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(w)) || GTK_IS_PLUG(w) ||
            gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
            continue;
        // Among the remaining top-level windows, this hint is what marks a popover.
        if (gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_POPUP_MENU)
            popovers.push_back(w);
        else
            normal.push_back(w);
    }
    for (GtkWindow* w : normal) gtk_window_present(w);
    for (GtkWindow* w : popovers) gtk_window_present_with_time(w, GDK_CURRENT_TIME);
}

}  // namespace quorvel::platform::gtk
