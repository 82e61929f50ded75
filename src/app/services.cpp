/*
 * Narrow entry points to the platform backend that check what goes in and simplify what comes
 * back. Input that cannot be used (no guide, no link, empty text) makes a call do nothing, without
 * an error. The backend is looked up at each call, so it must be installed before the first one.
 * The queries about the login item swallow exceptions, while set_login_item lets them through to
 * the caller.
 */
#include "app/services.h"

#include <filesystem>

#include "app/resources.h"
#include "platform/backend.h"
#include "support/pattern.h"
#include "support/text.h"

namespace quorvel::app {

namespace fs = std::filesystem;

void install_edit_menu() {
    platform::Menu edit{"Edit",
                        {{"Undo", "undo:", "z"},
                         {"Redo", "redo:", "Z"},
                         {"Cut", "cut:", "x"},
                         {"Copy", "copy:", "c"},
                         {"Paste", "paste:", "v"},
                         {"Select All", "selectAll:", "a"}}};
    platform::backend().set_main_menu({edit});
}

void open_setup_guide() {
    fs::path guide = resources_dir() / "setup_guide.html";
    std::error_code ec;
    if (fs::is_regular_file(guide, ec)) platform::backend().system().open(guide.string());
}

void open_url(const std::optional<std::string>& url) {
    // The test for empty comes before the one that reads the first character.
    if (!url || url->empty() || (*url)[0] == '-') return;
    // Built once, at the first call that gets this far. The whole text has to match, in either
    // case, so a link with a space in it or words around it is dropped.
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    if (!web.matches(*url)) return;
    platform::backend().system().open(*url);
}

void copy_to_clipboard(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    platform::backend().clipboard().set_string(*text);
}

void alert(const std::string& title, const std::string& message) {
    platform::Alert a{title, message, {"OK"}, std::nullopt};
    platform::backend().application().activate();
    platform::backend().run_modal(a);
}

std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                  const std::string& default_text) {
    platform::Alert a{title, message, {"Save", "Cancel"}, default_text};
    platform::backend().application().activate();
    platform::AlertResponse r = platform::backend().run_modal(a);
    // An answer other than Save gives none, while Save on a blank field gives an empty string:
    // callers have to tell the two apart.
    if (r.button != platform::AlertResponse::FIRST_BUTTON) return std::nullopt;
    return support::trim(r.text);
}

bool is_login_item() {
    try {
        return platform::backend().system().is_login_item();
    } catch (...) {
        return false;
    }
}

void set_login_item(bool enabled) {
    platform::backend().system().set_login_item(enabled);
}

bool login_item_is_build() {
    try {
        return platform::backend().system().login_item_is_build();
    } catch (...) {
        return false;
    }
}

}  // namespace quorvel::app
