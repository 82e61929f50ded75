/*
 * Builds the command texts for installing with administrator rights and for relaunching. Quoting
 * is layered: shell_quote protects each variable word, the words are joined into one shell
 * command, and applescript_string then wraps that whole command as a literal inside the osascript
 * statement. The layers must be applied in this order, because AppleScript undoes its own before
 * the shell sees the command.
 */
#include "support/settings.h"
#include "updater/updater.h"

namespace quorvel::updater {

namespace {
// Taking the byte as unsigned puts non-ASCII bytes above 127, so they reach the default case and
// the word gets quoted.
bool safe_in_word(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '_':
        case '@':
        case '%':
        case '+':
        case '=':
        case ':':
        case ',':
        case '.':
        case '/':
        case '-':
            return true;
        default:
            return false;
    }
}
}  // namespace

std::string shell_quote(std::string_view word) {
    bool safe = !word.empty();
    for (unsigned char c : word) safe = safe && safe_in_word(c);
    if (safe) return std::string(word);
    // Inside single quotes nothing is special but the quote itself, which cannot be escaped
    // there: close the quotes, give it in double quotes, and open them again.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\"'\"'";
        else
            out += c;
    }
    out += "'";
    return out;
}

// Backslashes must be doubled before quotes are escaped; otherwise the backslash added for a quote
// would be doubled too and the quote would end the literal early. The text a"b\c becomes
// "a\"b\\c".
std::string applescript_string(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        if (c == '\\')
            doubled += "\\\\";
        else
            doubled += c;
    }
    std::string out = "\"";
    for (char c : doubled) {
        if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += "\"";
    return out;
}

// The old bundle goes first because cp -R into an existing folder would place the copy inside it.
// With && a failed step stops the rest. The final chown lets install_app find the bundle
// user-owned next time and skip the prompt.
std::string admin_shell_command(const std::string& app_in_dmg, const std::string& user) {
    const auto& s = support::settings();
#ifdef __APPLE__
    const std::string chown = "/usr/sbin/chown";
#else
    const std::string chown = "/bin/chown";
#endif
    std::string target = shell_quote(s.install_path);
    return shell_quote(s.rm) + " -rf " + target + " && " + shell_quote(s.cp) + " -R " +
           shell_quote(app_in_dmg) + " " + target + " && " + chown + " -R " + shell_quote(user) +
           " " + target;
}

std::string admin_prompt(const std::string& version) {
    std::string vlabel = version.empty() ? "" : " " + version;
    return "Quorvel is installing update" + vlabel +
           ". This replaces Quorvel in your Applications folder (you won't be asked again for "
           "future updates).";
}

std::string admin_statement(const std::string& shell_command, const std::string& prompt) {
    return "do shell script " + applescript_string(shell_command) + " with prompt " +
           applescript_string(prompt) + " with administrator privileges";
}

// The pause gives the running program time to end before the new one is opened.
std::string relaunch_command() {
    const auto& s = support::settings();
    return "sleep 2; " + shell_quote(s.open) + " " + shell_quote(s.install_path);
}

}  // namespace quorvel::updater
