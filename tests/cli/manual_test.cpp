// The manual page and the shell completions against the command line itself: every verb and
// option that --help shows must be there, so that they cannot drift apart.
#include <gtest/gtest.h>

#include <filesystem>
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
    std::vector<std::string> verbs;
};

// Reads the "Options:" and "Subcommands:" sections of a --help text.
Help parse_help(const std::string& text) {
    Help help;
    std::istringstream in(text);
    std::string line, section;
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
        std::istringstream names(first);
        for (std::string name; std::getline(names, name, ',');)
            if (name.rfind("--", 0) == 0 && name != "--help") help.options.push_back(name);
    }
    return help;
}

// Every verb path ("calendars add") with its options, from the real program's help.
std::map<std::string, std::vector<std::string>> verb_tree() {
    TempHome home;
    std::map<std::string, std::vector<std::string>> tree;
    std::vector<std::vector<std::string>> todo = {{}};
    while (!todo.empty()) {
        auto path = todo.back();
        todo.pop_back();
        auto args = path;
        args.push_back("--help");
        auto r = run_quorvel(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Help help = parse_help(r.out);
        std::string name;
        for (const auto& word : path) name += (name.empty() ? "" : " ") + word;
        if (!path.empty()) tree[name] = help.options;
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

TEST(Manual, NamesEveryVerbAndOptionOfTheHelp) {
    auto tree = verb_tree();
    ASSERT_GE(tree.size(), 8u);  // the help was read: calendars, events, bar, render ...
    ASSERT_TRUE(tree.count("calendars add-google"));
    auto entries = manual_entries();
    for (const auto& [verb, options] : tree) {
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
        if (has_subverbs && options.empty() && !text) continue;  // named by its sub-verbs
        ASSERT_TRUE(text) << "no paragraph of the manual is headed \"" << verb << "\"";
        for (const auto& option : options)
            EXPECT_TRUE(heading_found.find(option) != std::string::npos ||
                        text->find(option) != std::string::npos)
                << option << " is not in the manual's paragraph of \"" << verb << "\"";
    }
}

TEST(Completions, OfferEveryVerbAndOption) {
    auto tree = verb_tree();
    ASSERT_GE(tree.size(), 8u);
    struct Shell {
        std::string file;
        std::string option_prefix;  // how the file spells an option's name
    } shells[] = {{"packaging/completions/quorvel.bash", "--"},
                  {"packaging/completions/_quorvel", "--"},
                  {"packaging/completions/quorvel.fish", "-l "}};
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.file);
        std::string text = read_source(shell.file);
        for (const auto& [verb, options] : tree) {
            std::string last = verb.substr(verb.rfind(' ') + 1);
            EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^-a-z])" + last + "([^-a-z]|$)")))
                << verb;
            for (const auto& option : options)
                EXPECT_NE(text.find(shell.option_prefix + option.substr(2)), std::string::npos)
                    << verb << " " << option;
        }
    }
}

}  // namespace
}  // namespace quorvel::testing
