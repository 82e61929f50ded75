#pragma once
// The update checks and the installation: a loop thread that checks the feed after a pause
// and then daily, the check the settings start, and the download and installation of what
// either found (the application ends once the new version is installed).
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "app/workers.h"
#include "platform/application.h"
#include "platform/status_item.h"
#include "support/clock.h"
#include "updater/updater.h"
#include "views/state.h"

namespace quorvel::app {

class UpdateChecks {
  public:
    // first_delay and interval are the loop's pauses, in seconds.
    UpdateChecks(views::State& state, platform::StatusItem& item, Workers& workers,
                 platform::Application& application, double first_delay, double interval);
    UpdateChecks(const UpdateChecks&) = delete;
    UpdateChecks& operator=(const UpdateChecks&) = delete;

    // Called on the main thread after each change of what the settings show.
    void set_on_change(std::function<void()> fn) { m_on_change = std::move(fn); }

    // The loop's thread (nothing to poll without a feed); stop() ends its waits at once.
    void start_loop();
    void stop();
    // The settings' "Check for updates": a check on a worker, its answer in an alert.
    void check_now();
    // The alert text for a check that ended with this failure.
    // `from_build`: the program runs from a build tree, which no package manager updates.
    static std::string failure_text(const std::exception& failure, const std::string& version,
                                    bool from_build = false);

    // The status item's image that says an update is on its way.
    void show_update_icon();
    bool is_auto_updating() const { return m_auto_updating; }

  private:
    void loop();
    std::optional<updater::UpdateInfo> check(bool silent);
    void install(const updater::UpdateInfo& info);
    void changed();

    views::State& m_state;
    platform::StatusItem& m_item;
    Workers& m_workers;
    platform::Application& m_application;
    const double m_first_delay;
    const double m_interval;
    std::function<void()> m_on_change;
    std::atomic<bool> m_auto_updating{false};
    // A wall-clock step moves neither the daily check nor the pause before a relaunch.
    support::Sleeper m_sleeper{false};
    support::Sleeper m_install_sleeper{false};
};

}  // namespace quorvel::app
