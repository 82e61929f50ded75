// A Calendar API calendar-list answer, served on loopback, through the account's calendar
// list and the sign-in's primary-address lookup: failures are the known kinds only.
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "google_auth/google_auth.h"
#include "support/settings.h"
#include "support/text.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    auto& server = fuzz::BodyServer::instance();
    static bool configured = [&] {
        fuzz::use_fuzz_account(server);
        return true;
    }();
    (void)configured;

    server.answer(200, std::string(reinterpret_cast<const char*>(data), size));
    try {
        for (const auto& c : google_auth::calendars_for("jane.doe@example.com")) {
            if (!support::is_valid_utf8(c.id) || !support::is_valid_utf8(c.summary))
                fuzz::finding("a calendar text that is not valid UTF-8");
        }
    } catch (const support::Error&) {
        // Not a JSON object: expected.
    }
    try {
        std::string address = google_auth::primary_address("fuzz-token");
        if (!support::is_valid_utf8(address))
            fuzz::finding("a primary address that is not valid UTF-8");
    } catch (const support::Error&) {
        // No primary calendar, or not a JSON object: expected.
    }
    return 0;
}
