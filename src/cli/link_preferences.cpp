/*
 * Loads the preferences once and passes two of their values to calendar_data, so it has to run
 * before events are fetched, as in run_join.
 */
#include "cli/link_preferences.h"

#include <iostream>

#include "calendar_data/meeting_link.h"
#include "calendar_data/my_addresses.h"
#include "preferences/preference_table.h"
#include "preferences/preferences_file.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace quorvel::cli {

void use_link_preferences() {
    // If load() throws, neither setter runs; exceptions other than UnreadableFile go on to the
    // caller.
    try {
        const preferences::Preferences p = preferences::load();
        calendar_data::set_extra_link_hosts(p.get(preferences::EXTRA_LINK_HOSTS));
        calendar_data::set_my_addresses(p.get(preferences::MY_ADDRESSES));
    } catch (const support::UnreadableFile& e) {
        std::cerr << "quorvel: " << support::terminal_line(e.what()) << "\n";
    }
}

}  // namespace quorvel::cli
