#pragma once
#include <string>
#include <vector>

namespace quorvel::platform {

// A menu item: its title, the action it sends to the focused control, and its key (with the
// command modifier; an upper-case key adds Shift).
struct MenuItem {
    std::string title;
    std::string action;
    std::string key;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

}  // namespace quorvel::platform
