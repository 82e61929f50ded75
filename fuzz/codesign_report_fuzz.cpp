// codesign's report as verify_app reads it: a team is named only by exactly one line
// "TeamIdentifier=<team>", whatever else the report holds, and no other line (an executable
// or identifier a bundle chose, a second TeamIdentifier) can add one or change it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_env.h"
#include "updater/updater.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string report(reinterpret_cast<const char*>(data), size);
    auto team = updater::signing_team(report);

    size_t lines = 0;
    std::string value;
    for (size_t start = 0; start <= report.size();) {
        size_t nl = report.find('\n', start);
        std::string line = report.substr(start, nl == std::string::npos ? nl : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("TeamIdentifier=", 0) == 0) {
            ++lines;
            value = line.substr(15);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (team.has_value() != (lines == 1)) fuzz::finding("a team named without exactly one line");
    if (team && *team != value) fuzz::finding("the team is not the value of its line");
    if (team && team->find('\n') != std::string::npos) fuzz::finding("a team with a line feed");

    // A line a bundle's own name makes (it begins with its key) changes nothing.
    if (updater::signing_team("Executable=/a/TeamIdentifier=X\n" + report) != team)
        fuzz::finding("an Executable line changed the team");
    // A second TeamIdentifier line refuses; a first one names its team.
    auto with_another = updater::signing_team(report + "\nTeamIdentifier=X");
    if (lines == 0 ? with_another != std::optional<std::string>("X") : with_another.has_value())
        fuzz::finding("another TeamIdentifier line was not counted");
    return 0;
}
