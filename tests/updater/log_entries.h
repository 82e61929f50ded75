/*
 * Gives the tests one string per log entry, reading the file afresh on each call. A log that
 * cannot be opened gives an empty list, just like an empty one.
 */
#pragma once
// updater.log read back as its messages, time stamps checked and removed.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "updater/updater.h"

namespace quorvel::updater {

inline std::vector<std::string> log_messages() {
    std::ifstream in(log_path(), std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<std::string> out;
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d  )");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The stamp takes 19 characters and two spaces follow, so the message starts at 21.
        if (std::regex_search(line, stamp))
            out.push_back(line.substr(21));
        else if (!out.empty())
            out.back() += "\n" + line;  // a trace's further lines
        else
            ADD_FAILURE() << "log line without a time stamp: " << line;
    }
    // getline also accepts a last line without a newline, so the ending is checked separately.
    if (!text.empty()) {
        EXPECT_EQ(text.back(), '\n');
    }
    return out;
}

}  // namespace quorvel::updater
