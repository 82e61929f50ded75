#pragma once
// The status bar's side of the StatusNotifierItem protocol, on the session bus: the test
// stands in for the bar's StatusNotifierWatcher and host, and reads and drives the item.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

class StatusWatcher {
  public:
    // Owns org.kde.StatusNotifierWatcher on $DBUS_SESSION_BUS_ADDRESS, with a host; or, where
    // a real bar is the watcher, only reads and drives items (`own` false).
    explicit StatusWatcher(bool own = true);
    ~StatusWatcher();
    StatusWatcher(const StatusWatcher&) = delete;
    StatusWatcher& operator=(const StatusWatcher&) = delete;

    // Lets the bus deliver calls and replies (the test's main context).
    void pump();
    bool owns_name() const;
    // The service names the items registered with, in order.
    const std::vector<std::string>& registered() const;

    // A string property of the item at `service`, none when it cannot be read.
    std::optional<std::string> item_string(const std::string& service, const std::string& name);
    // The tooltip's title and text.
    std::optional<std::pair<std::string, std::string>> item_tooltip(const std::string& service);
    // The largest pixmap of IconPixmap: its size and ARGB32 bytes (network order).
    std::optional<std::pair<int, std::vector<std::uint8_t>>> item_icon(const std::string& service);
    // Every pixmap of IconPixmap, by size (square ones only).
    std::vector<std::pair<int, std::vector<std::uint8_t>>> item_icons(const std::string& service);
    // How many times the items have sent this signal of the item interface ("NewToolTip")
    // since the watcher started (pump to receive them).
    int signals_seen(const std::string& signal) const;
    // Calls Activate(x, y) on the item.
    bool activate(const std::string& service, int x, int y);
    // The labels of the item's menu, by id, from GetLayout.
    std::vector<std::pair<int, std::string>> menu(const std::string& service);
    // Sends the menu item a "clicked" event.
    bool click_menu(const std::string& service, int id);
    // The names on the bus that begin with `prefix`.
    std::vector<std::string> names_starting(const std::string& prefix);
    // Whether a name has an owner on the bus now.
    bool has_owner(const std::string& name);

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

}  // namespace quorvel::testing
