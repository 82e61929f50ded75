// A Calendar API events answer, served on loopback, through the Google reader: texts come
// out as valid UTF-8, every event is complete, and failures are the reader's known kinds.
#include <cstdint>
#include <string>

#include "calendar_data/google_reader.h"
#include "fuzz_checks.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    auto& server = fuzz::BodyServer::instance();
    static const calendars::CalendarEntry entry =
        fuzz::entry_of({{"kind", "google"},
                        {"source", "Google Calendar"},
                        {"account", "jane.doe@example.com"},
                        {"calendar_id", "jane.doe@example.com"}});
    static bool configured = [&] {
        fuzz::use_fuzz_account(server);
        return true;
    }();
    (void)configured;

    server.answer(200, std::string(reinterpret_cast<const char*>(data), size));
    try {
        for (const auto& e : calendar_data::fetch_google(entry)) fuzz::check_event(e);
    } catch (const support::Error&) {
        // Not JSON, not an events list, a time that cannot be read: expected.
    }
    return 0;
}
