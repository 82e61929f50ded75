// The manual page and the shell completions against the command line itself: every verb and
// option that --help shows must be there, so that they cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "support/files.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

struct Help {
    std::vector<std::string> options;  // long options, without --help
    // An option's choices, where the program takes only those ("--format TEXT:{plain,...}").
    std::map<std::string, std::vector<std::string>> choices;
    std::vector<std::string> verbs;
};

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& by) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : by) + part;
    return out;
}

// Reads the "Options:" and "Subcommands:" sections of a --help text.
Help parse_help(const std::string& text) {
    Help help;
    std::istringstream in(text);
    std::string line, section;
    static const std::regex choices(R"(^\s*(--[-a-z]+) [A-Z]+:\{([^}]*)\})");
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            continue;
        }
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (section == "Subcommands:") help.verbs.push_back(first);
        if (section != "Options:") continue;
        for (const auto& name : split(first, ','))
            if (name.rfind("--", 0) == 0 && name != "--help") help.options.push_back(name);
        if (std::smatch m; std::regex_search(line, m, choices))
            help.choices[m[1]] = split(m[2], ',');
    }
    return help;
}

// Every verb path ("calendars add") with its options, from the real program's help.
std::map<std::string, Help> verb_tree() {
    TempHome home;
    std::map<std::string, Help> tree;
    std::vector<std::vector<std::string>> todo = {{}};
    while (!todo.empty()) {
        auto path = todo.back();
        todo.pop_back();
        auto args = path;
        args.push_back("--help");
        auto r = run_quorvel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Help help = parse_help(r.out);
        std::string name = join(path, " ");
        if (!path.empty()) tree[name] = help;
        for (const auto& verb : help.verbs) {
            auto next = path;
            next.push_back(verb);
            todo.push_back(next);
        }
    }
    return tree;
}

std::string read_source(const std::string& relative) {
    auto text = support::read_file(fs::path(QUORVEL_RESOURCES_DIR) / ".." / relative);
    EXPECT_TRUE(text) << relative;
    return text.value_or("");
}

// The manual's paragraphs by their heading line (".TP" then ".B heading"), as plain text.
std::vector<std::pair<std::string, std::string>> manual_entries() {
    std::string roff = read_source("src/cli/quorvel.1.in");
    roff = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream in(roff);
    std::string line;
    bool heading_next = false;
    while (std::getline(in, line)) {
        if (line == ".TP" || line.rfind(".SH", 0) == 0) {
            heading_next = line == ".TP";
            if (!heading_next) entries.emplace_back("", "");
            continue;
        }
        if (heading_next && line.rfind(".B ", 0) == 0) {
            entries.emplace_back(line.substr(3), "");
            heading_next = false;
            continue;
        }
        heading_next = false;
        if (!entries.empty()) entries.back().second += line + "\n";
    }
    return entries;
}

TEST(Manual, NamesEveryVerbOptionAndChoiceOfTheHelp) {
    auto tree = verb_tree();
    ASSERT_GE(tree.size(), 8u);  // the help was read: calendars, events, bar, render ...
    ASSERT_TRUE(tree.count("calendars add-google"));
    ASSERT_EQ(tree["bar"].choices["--format"].size(), 6u);  // plain ... json
    auto entries = manual_entries();
    for (const auto& [verb, help] : tree) {
        SCOPED_TRACE(verb);
        // The verb's own paragraph: a heading that starts with its words and goes on with
        // arguments, not with one of its sub-verbs (or, for a verb of sub-verbs only, any).
        bool has_subverbs = false;
        for (const auto& [other, unused] : tree)
            if (other.rfind(verb + " ", 0) == 0) has_subverbs = true;
        const std::string* text = nullptr;
        std::string heading_found;
        for (const auto& [heading, body] : entries) {
            if (heading != verb && heading.rfind(verb + " ", 0) != 0) continue;
            std::string rest = heading.substr(verb.size());
            std::istringstream words(rest);
            std::string next;
            words >> next;
            if (next.empty() || !tree.count(verb + " " + next)) {
                text = &body;
                heading_found = heading;
                break;
            }
        }
        if (has_subverbs && help.options.empty() && !text) continue;  // named by its sub-verbs
        ASSERT_TRUE(text) << "no paragraph of the manual is headed \"" << verb << "\"";
        for (const auto& option : help.options)
            EXPECT_TRUE(heading_found.find(option) != std::string::npos ||
                        text->find(option) != std::string::npos)
                << option << " is not in the manual's paragraph of \"" << verb << "\"";
        // The synopsis line offers every choice, in the program's order.
        for (const auto& [option, choices] : help.choices)
            EXPECT_NE(heading_found.find(option + " " + join(choices, "|")), std::string::npos)
                << heading_found << "\ndoes not offer " << option << " " << join(choices, "|");
    }
}

// What one shell's completion offers for a verb: the part of its file that completes the verb,
// whether it offers an option there, and the choices it offers for an option's value.
struct Shell {
    std::string file;
    std::function<std::string(const std::string& text, const std::string& verb)> part;
    std::function<bool(const std::string& part, const std::string& option)> offers;
    std::function<std::vector<std::string>(const std::string& text, const std::string& part,
                                           const std::string& option)>
        choices;
};

std::string last_word(const std::string& verb) {
    return verb.substr(verb.rfind(' ') + 1);
}

std::string escaped(const std::string& word) {
    return std::regex_replace(word, std::regex(R"([.*+?()\[\]{}|$^\\])"), R"(\$&)");
}

// A case branch "word)" (also "a | word)") up to its ";;".
std::string case_branch(const std::string& text, const std::string& word) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"((^|[\s|(]))" + escaped(word) + R"(\)\s)")))
        return "";
    size_t from = m.position(0);
    return text.substr(from, text.find(";;", from) - from);
}

// The text from where a sub-verb's parent is completed on ("accounts" of "accounts
// add-caldav": its zsh function, else its case branch), so that two verbs' sub-verbs of one
// name are told apart; the whole text for a verb of its own.
std::string from_parent(const std::string& text, const std::string& verb) {
    size_t space = verb.rfind(' ');
    if (space == std::string::npos) return text;
    std::string parent = last_word(verb.substr(0, space));
    size_t fn = text.find("_quorvel_" + parent + "() {");
    if (fn != std::string::npos) return text.substr(fn);
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"((^|\s))" + escaped(parent) + R"(\))")))
        return text.substr(static_cast<size_t>(m.position(0)));
    return text;
}

std::vector<std::string> words_of(const std::string& list) {
    std::vector<std::string> words;
    std::istringstream in(list);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> first_group(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return {};
    return words_of(m[1]);
}

std::vector<Shell> shells() {
    Shell bash{"packaging/completions/quorvel.bash",
               [](const std::string& text, const std::string& verb) {
                   return case_branch(from_parent(text, verb), last_word(verb));
               },
               [](const std::string& part, const std::string& option) {
                   return std::regex_search(part,
                                            std::regex(R"((^|[\s"]))" + option + R"(([\s"]|$))"));
               },
               // Bash completes a value by the option before it, whatever the verb.
               [](const std::string& text, const std::string&, const std::string& option) {
                   return first_group(case_branch(text, option), R"re(-W "([^"]*)")re");
               }};
    Shell zsh{"packaging/completions/_quorvel",
              [](const std::string& text, const std::string& verb) {
                  std::string word = last_word(verb);
                  std::string part;
                  // A verb of sub-verbs has its own function; its options come before their case.
                  size_t fn = text.find("_quorvel_" + word + "() {");
                  if (fn != std::string::npos)
                      part = text.substr(fn, text.find("case ", fn) - fn);
                  else
                      part = case_branch(from_parent(text, verb), word);
                  // Arrays shared by several verbs ($feed_now) count where they are used.
                  static const std::regex array(R"(local -a (\w+)=\(([\s\S]*?)\n\s*\))");
                  for (std::sregex_iterator it(text.begin(), text.end(), array), end; it != end;
                       ++it)
                      for (size_t at; (at = part.find("$" + (*it)[1].str())) != std::string::npos;)
                          part.replace(at, (*it)[1].length() + 1, (*it)[2].str());
                  return part;
              },
              [](const std::string& part, const std::string& option) {
                  return part.find(option + "[") != std::string::npos;
              },
              [](const std::string&, const std::string& part, const std::string& option) {
                  return first_group(part, escaped(option) + R"(\[[^\]]*\]:[^:]*:\(([^)]*)\))");
              }};
    Shell fish{"packaging/completions/quorvel.fish",
               // The lines whose condition names the verb (__quorvel_verb_is bar, __quorvel_sub_is
               // calendars add, __quorvel_needs_sub calendars).
               [](const std::string& text, const std::string& verb) {
                   std::string part;
                   std::regex condition(R"('__quorvel_\w+ )" + escaped(verb) + "'");
                   for (const auto& line : split(text, '\n'))
                       if (std::regex_search(line, condition)) part += line + "\n";
                   return part;
               },
               [](const std::string& part, const std::string& option) {
                   return std::regex_search(part,
                                            std::regex("-l " + option.substr(2) + R"((\s|$))"));
               },
               [](const std::string&, const std::string& part, const std::string& option) {
                   for (const auto& line : split(part, '\n'))
                       if (std::regex_search(line, std::regex("-l " + option.substr(2) + R"(\s)")))
                           return first_group(line, R"(-a '([^']*)')");
                   return std::vector<std::string>{};
               }};
    return {bash, zsh, fish};
}

TEST(Completions, OfferEveryVerbAndItsOptions) {
    auto tree = verb_tree();
    ASSERT_GE(tree.size(), 8u);
    for (const auto& shell : shells()) {
        SCOPED_TRACE(shell.file);
        std::string text = read_source(shell.file);
        for (const auto& [verb, help] : tree) {
            EXPECT_TRUE(std::regex_search(
                text, std::regex("(^|[^-a-z])" + last_word(verb) + "([^-a-z]|$)")))
                << verb;
            if (help.options.empty()) continue;
            std::string part = shell.part(text, verb);
            EXPECT_FALSE(part.empty()) << "nothing completes the options of \"" << verb << "\"";
            for (const auto& option : help.options)
                EXPECT_TRUE(shell.offers(part, option)) << verb << " " << option;
        }
    }
}

TEST(Completions, OfferEveryChoiceOfAnOption) {
    auto tree = verb_tree();
    size_t with_choices = 0;
    for (const auto& shell : shells()) {
        SCOPED_TRACE(shell.file);
        std::string text = read_source(shell.file);
        for (const auto& [verb, help] : tree)
            for (auto [option, choices] : help.choices) {
                ++with_choices;
                auto offered = shell.choices(text, shell.part(text, verb), option);
                std::sort(offered.begin(), offered.end());
                std::sort(choices.begin(), choices.end());
                EXPECT_EQ(offered, choices) << verb << " " << option;
            }
    }
    EXPECT_GE(with_choices, 3u * 4);  // bar --format, render --view and --scale, gallery --scale
}

}  // namespace
}  // namespace quorvel::testing
