// The update feed document as the loopback update host serves it, through fetch_update:
// it gives an update only for a newer version with an address, fails only in known ways, and
// logs whole one-line entries with the feed's texts cleaned.
#include <cstdint>
#include <string>

#include "fuzz_env.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/text.h"
#include "updater/updater.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    auto& server = fuzz::BodyServer::instance();
    static bool configured = [&] {
        auto& s = support::mutable_settings();
        s.version = "2.50";
        s.update_feed = server.base() + "/feed/quorvel/latest.json";
        return true;
    }();
    (void)configured;

    server.answer(200, std::string(reinterpret_cast<const char*>(data), size));
    try {
        auto found = updater::fetch_update();
        if (found) {
            if (found->url.empty()) fuzz::finding("an update without an address");
            if (updater::compare_versions(updater::parse_version(found->version),
                                          updater::parse_version("2.50")) <= 0)
                fuzz::finding("an update that is not newer");
        }
    } catch (const support::Error&) {
        // Not JSON, not an object, a version that is not a text: expected.
    }
    // What the check wrote: whole entries of one line each, nothing a terminal would obey.
    if (auto log = support::read_file(updater::log_path())) {
        for (size_t start = 0; start < log->size();) {
            size_t nl = log->find('\n', start);
            if (nl == std::string::npos) fuzz::finding("updater.log does not end its entry");
            std::string_view line(log->data() + start, nl - start);
            if (line.size() < 21 || line[4] != '-' || line[10] != 'T' || line.substr(19, 2) != "  ")
                fuzz::finding("a line of updater.log without its time stamp");
            if (support::terminal_line(line) != line)
                fuzz::finding("updater.log holds a text not cleaned");
            start = nl + 1;
        }
    }
    fuzz::remove_app_file("updater.log");
    return 0;
}
