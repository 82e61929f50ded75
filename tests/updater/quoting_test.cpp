/*
 * Checks the texts the updater builds for the shell, AppleScript, its prompts and file paths.
 * Fixed cases compare exact strings, while two round trips hand each entry of one shared list to a
 * real shell and compare what comes back. An entry added to that list is therefore tried both as a
 * plain shell word and through the fake osascript. Settings outlive a single test, so the tests of
 * default commands reset them before building anything.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fakes/update_host.h"
#include "support/process.h"
#include "support/settings.h"
#include "updater/updater.h"

namespace quorvel::updater {
namespace {

// Each entry strains a different rule: the empty text vanishes unless quoted, quotes can end a
// word early, and dollar signs or backticks would expand. No entry can hold a NUL byte, because
// program arguments end there.
const std::vector<std::string> HOSTILE = {
    "",
    "plain",
    "with space",
    "it's",
    "'",
    "''",
    "\"",
    "back\\slash",
    "\\",
    "$(touch /tmp/quorvel-pwned)",
    "`id`",
    "a;b&&c||d|e>f<g",
    "*?[a]~{x,y}",
    "$HOME ${HOME}",
    "new\nline",
    "tab\there",
    "-rf",
    "2.51\" & do shell script \"x",
    "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6",
    "!event #comment",
};

TEST(ShellQuote, SafeWordsStayAsTheyAre) {
    EXPECT_EQ(shell_quote("/Applications/Quorvel.app"), "/Applications/Quorvel.app");
    EXPECT_EQ(shell_quote("/usr/bin/open"), "/usr/bin/open");
    EXPECT_EQ(shell_quote("a_b@c%d+e=f:g,h.i/j-k"), "a_b@c%d+e=f:g,h.i/j-k");
    // Left bare, an empty text would be no word at all and later arguments would move up one
    // place.
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("with space"), "'with space'");
    // Nothing can be escaped inside single quotes, so the quoting closes, adds the apostrophe in
    // double quotes and reopens: 'it' then "'" then 's'.
    EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
}

TEST(ShellQuote, EveryHostileTextIsOneWordForARealShell) {
    for (const auto& text : HOSTILE) {
        // Two words after printf's format: the quoted text, then a marker; a word split or
        // an expansion would show as a different first argument.
        auto r =
            support::run_program({"/bin/sh", "-c", "printf '%s|' " + shell_quote(text) + " END"});
        EXPECT_EQ(r.exit_code, 0) << text;
        // printf reuses its format for each argument, so an empty text gives "|END|"; had the word
        // been lost, only "END|" would appear.
        EXPECT_EQ(r.out, text + "|END|") << text;
    }
}

TEST(AppleScriptString, BackslashesFirstThenQuotes) {
    EXPECT_EQ(applescript_string("plain"), "\"plain\"");
    EXPECT_EQ(applescript_string("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(applescript_string("a\\b"), "\"a\\\\b\"");
    // The order matters here: escaping quotes first would add backslashes that the second pass
    // doubles, leaving the quote free to end the literal.
    EXPECT_EQ(applescript_string("\\\""), "\"\\\\\\\"\"");
    EXPECT_EQ(applescript_string(""), "\"\"");
}

TEST(AdminStatement, PromptAndTextsAsTheSpecWritesThem) {
    EXPECT_EQ(
        admin_prompt("2.51"),
        "Quorvel is installing update 2.51. This replaces Quorvel in your Applications folder "
        "(you won't be asked again for future updates).");
    // Without a version the space before it goes too, giving "update." and not "update .".
    EXPECT_EQ(admin_prompt(""),
              "Quorvel is installing update. This replaces Quorvel in your Applications folder "
              "(you won't be asked again for future updates).");
    EXPECT_EQ(
        admin_statement("a \"b\"", "p\\q"),
        "do shell script \"a \\\"b\\\"\" with prompt \"p\\\\q\" with administrator privileges");
}

TEST(AdminStatement, DefaultsGiveTheMacOSCommand) {
    support::reset_settings();
    std::string cmd = admin_shell_command("/private/tmp/quorvel_update_ab12/Quorvel.app", "ann");
#ifdef __APPLE__
    const char* chown = "/usr/sbin/chown";
#else
    const char* chown = "/bin/chown";
#endif
    // The old bundle must go first, since cp -R into an existing directory would nest the new one
    // inside it. The && chain stops at the first step that fails.
    EXPECT_EQ(
        cmd,
        std::string("/bin/rm -rf /Applications/Quorvel.app && /bin/cp -R "
                    "/private/tmp/quorvel_update_ab12/Quorvel.app /Applications/Quorvel.app && ") +
            chown + " -R ann /Applications/Quorvel.app");
    EXPECT_EQ(
        admin_shell_command("/tmp/x y/Quorvel.app", "o'neil"),
        std::string("/bin/rm -rf /Applications/Quorvel.app && /bin/cp -R '/tmp/x y/Quorvel.app' "
                    "/Applications/Quorvel.app && ") +
            chown + " -R 'o'\"'\"'neil' /Applications/Quorvel.app");
}

TEST(RelaunchCommand, QuotesTheInstallPath) {
    support::reset_settings();
    support::mutable_settings().open = "/usr/bin/open";  // the macOS default
    EXPECT_EQ(relaunch_command(), "sleep 2; /usr/bin/open /Applications/Quorvel.app");
    // Only the apostrophe needs breaking out; double quotes are ordinary characters inside single
    // quotes.
    support::mutable_settings().install_path = "/Apps/It's \"mine\".app";
    EXPECT_EQ(relaunch_command(), "sleep 2; /usr/bin/open '/Apps/It'\"'\"'s \"mine\".app'");
    support::reset_settings();
}

// The fake osascript decodes both literals as AppleScript does and hands the command to
// /bin/sh: every hostile text must arrive as itself, in the prompt and as a shell word.
TEST(AdminStatement, HostileTextsSurviveOsascriptAndTheShell) {
    testing::FakeInstaller fakes;
    auto out = fakes.root() / "out.txt";
    for (const auto& text : HOSTILE) {
        std::string cmd = "printf '%s' " + shell_quote(text) + " > " + shell_quote(out.string());
        std::string prompt = admin_prompt(text);
        auto r = support::run_program(
            {support::settings().osascript, "-e", admin_statement(cmd, prompt)});
        // Stops at the first failure, as the output file could still hold the previous entry's
        // text.
        ASSERT_EQ(r.exit_code, 0) << text << ": " << r.err;
        std::ifstream in(out, std::ios::binary);
        // Stream buffer iterators skip no whitespace, so tabs and newlines are compared too.
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, text);
        std::ifstream pin(fakes.prompt_file(), std::ios::binary);
        std::string shown((std::istreambuf_iterator<char>(pin)), std::istreambuf_iterator<char>());
        EXPECT_EQ(shown, prompt);
    }
}

TEST(DmgPath, KeepsOnlySafeCharacters) {
    const std::filesystem::path dir = "/tmp/quorvel_download_AbC123";
    // Slashes are dropped but dots stay, so "2.51/../x" becomes "2.51..x", a single file name that
    // cannot climb out of the directory.
    EXPECT_EQ(dmg_path(dir, "2.51/../x"), dir / "Quorvel_2.51..x.dmg");
    EXPECT_EQ(dmg_path(dir, "2.51-beta_1 \"q\"\\"), dir / "Quorvel_2.51-beta_1q.dmg");
    // The literal is split because a hex escape takes every hex digit that follows, and "\xA93"
    // would be read as one character.
    EXPECT_EQ(dmg_path(dir,
                       "\xC3\xA9"
                       "3"),
              dir / "Quorvel_3.dmg");
}

}  // namespace
}  // namespace quorvel::updater
