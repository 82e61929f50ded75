/*
 * Looks for new versions on worker threads and applies what it finds on the main thread. The
 * polling loop and the settings' check both go through check(), which queues its result with
 * on_main; there the state is updated, the change callback runs and, for a found version,
 * install() starts one more worker. The installer's progress comes back the same way, so this code
 * writes m_state on the main thread only. stop() has to come before the workers are joined,
 * because it ends the waits the loop and the installer may be in.
 */
#include "app/update_checks.h"

#include "app/constants.h"
#include "app/error_log.h"
#include "app/resources.h"
#include "app/services.h"
#include "platform/image.h"
#include "support/error.h"
#include "support/text.h"

namespace quorvel::app {

UpdateChecks::UpdateChecks(views::State& state, platform::StatusItem& item, Workers& workers,
                           platform::Application& application, double first_delay, double interval)
    : m_state(state),
      m_item(item),
      m_workers(workers),
      m_application(application),
      m_first_delay(first_delay),
      m_interval(interval) {}

void UpdateChecks::changed() {
    if (m_on_change) m_on_change();
}

// The true marks this thread as a loop: Workers::wait() would otherwise wait for a thread that
// goes on polling until the application stops.
void UpdateChecks::start_loop() {
    m_workers.start([this] { loop(); }, true);
}

void UpdateChecks::stop() {
    m_sleeper.stop();
    m_install_sleeper.stop();
}

void UpdateChecks::loop() {
    // A build without a feed is updated by the package manager: nothing to poll.
    if (!updater::has_update_feed()) return;
    // Gives false once stop() has ended the wait, which is the loop's signal to return. The
    // seconds become whole microseconds: 0.5 turns into 500000.
    auto pause = [this](double secs) {
        return m_sleeper.sleep_for(support::Micros(static_cast<long long>(secs * 1e6))) !=
               support::Sleeper::Wake::Stopped;
    };
    if (!pause(m_first_delay)) return;
    while (!m_workers.stopping()) {
        try {
            check(true);
        } catch (...) {
            // The silent check logs its own failures; nothing else may stop the loop.
        }
        if (!pause(m_interval)) return;
    }
}

// Runs on the calling worker and may block on the network. When the feed call throws, nothing is
// queued, so the pending update and the status text keep their former values.
std::optional<updater::UpdateInfo> UpdateChecks::check(bool silent) {
    std::optional<updater::UpdateInfo> found =
        silent ? updater::check_for_update() : updater::fetch_update();
    m_workers.on_main([this, found] {
        // Assigned even when nothing was found, so an update remembered from an earlier check is
        // cleared.
        m_state.pending_update = found;
        if (found) {
            m_state.update_status = "Version " + found->version + " is downloading";
            show_update_icon();
            install(*found);
        }
        changed();
    });
    return found;
}

std::string UpdateChecks::failure_text(const std::exception& failure, const std::string& version,
                                       bool from_build) {
    // The pointer form of the cast gives null for other failures instead of throwing. This test
    // must stay before the next one, which matches the same type whatever from_build is.
    if (dynamic_cast<const updater::NoUpdateFeed*>(&failure) && from_build)
        return "This build of Quorvel (" + version +
               ") has no update feed, so it doesn't check for updates: a new version comes with "
               "a new build.";
    if (dynamic_cast<const updater::NoUpdateFeed*>(&failure))
        return "This copy of Quorvel (" + version +
               ") is kept up to date by your system's package manager, so it doesn't check for "
               "updates itself.";
    return "Couldn't reach the update server, so there's no way to tell whether " + version +
           " is current.\n\n" + support::kind_of(failure) + ": " +
           support::utf8_take(failure.what(), 150);
}

void UpdateChecks::check_now() {
    // The worker reads nothing of the state: it gets its own copy of the version text.
    m_workers.start([this, version = m_state.version, from_build = m_state.login_item_is_build] {
        std::string message;
        try {
            auto found = check(false);
            message = found ? "Version " + found->version +
                                  " is available. It will download and install automatically."
                            : "You're on the latest version (v" + version + ").";
        } catch (const std::exception& e) {
            message = failure_text(e, version, from_build);
        }
        m_workers.on_main([message] { alert(APP_NAME, message); });
    });
}

void UpdateChecks::install(const updater::UpdateInfo& info) {
    // Both checks can find the same version while it is still downloading; the second call ends
    // here. Calls come from the main thread, so the test and the set below cannot interleave with
    // another install().
    if (m_auto_updating) return;
    m_auto_updating = true;
    m_workers.start([this, info] {
        try {
            auto progress = [this](const std::string& text) {
                m_workers.on_main([this, text] {
                    m_state.update_status = text;
                    changed();
                });
            };
            if (updater::download_and_install(info, progress)) {
                // One second passes before the application ends, less if stop() cuts it short. The
                // flag stays set on this path, so no second installation begins meanwhile.
                m_install_sleeper.sleep_for(support::Micros(1000000));
                m_workers.on_main([this] { m_application.terminate(); });
            } else {
                m_workers.on_main([this] {
                    m_state.update_status = "Update failed \u2014 see updater.log";
                    changed();
                });
                // Cleared so that the next check that finds a version can try the installation
                // again.
                m_auto_updating = false;
            }
        } catch (...) {
            // download_and_install never raises; whatever did is worth a line in the log.
            log_error(describe_failure(std::current_exception(), "the update installer"));
            m_auto_updating = false;
        }
    });
}

void UpdateChecks::show_update_icon() {
    // If the image cannot be loaded, the item keeps the one it has.
    if (auto icon = platform::Image::from_file(resources_dir() / "menubar_icon_update.png")) {
        icon->set_template(false);
        icon->set_size({platform::StatusItem::IMAGE_POINTS, platform::StatusItem::IMAGE_POINTS});
        m_item.set_image(*icon);
    }
}

}  // namespace quorvel::app
