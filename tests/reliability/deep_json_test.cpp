// JSON nested deeper than any document of ours: read from config.json, google_tokens.json
// or an update feed, it is refused as unreadable (and the file left as it is), where copying
// or writing it out used to
// recurse once per level until the stack ran out. Documents nested as deep as the limit
// still read and write back whole.
#include <gtest/gtest.h>

#include "calendars/calendars.h"
#include "fakes/temp_home.h"
#include "fakes/update_host.h"
#include "google_auth/google_auth.h"
#include "support/settings.h"
#include "support/shared_file.h"
#include "updater/updater.h"

namespace quorvel::reliability {
namespace {

using quorvel::testing::TempHome;

std::string nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

struct Deep {
    int levels;
    bool readable;
};

class DeepJson : public ::testing::TestWithParam<Deep> {};

TEST_P(DeepJson, CalendarListReadsOrIsLeftUntouched) {
    TempHome home;
    // One level for the document, one for the list, one for the entry.
    std::string text = R"({"calendars": [{"url": "https://example.com/a.ics", "extra": )" +
                       nested(GetParam().levels - 3) + "}]}";
    home.write_app_file("config.json", text);
    if (GetParam().readable) {
        calendars::CalendarList list = calendars::load();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].json()["extra"].dump(), nested(GetParam().levels - 3));
        // The repair was written back whole, and reads again as the same list.
        EXPECT_EQ(calendars::load(), list);
    } else {
        EXPECT_THROW(calendars::load(), support::UnreadableFile);
        EXPECT_THROW(calendars::add("https://example.com/b.ics"), support::UnreadableFile);
        EXPECT_EQ(home.read_app_file("config.json"), text);
        EXPECT_FALSE(calendars::file_has_entries());
    }
}

TEST_P(DeepJson, TokenStoreReadsOrIsLeftUntouched) {
    TempHome home;
    std::string text =
        R"({"ann@example.com": {"access_token": "a", "refresh_token": "r", "expires_at": 1, "x": )" +
        nested(GetParam().levels - 2) + "}}";
    home.write_app_file("google_tokens.json", text);
    if (GetParam().readable) {
        google_auth::TokenStore store = google_auth::load_tokens();
        ASSERT_EQ(store.size(), 1u);
        google_auth::save_tokens(store);
        EXPECT_EQ(google_auth::load_tokens(), store);
    } else {
        EXPECT_THROW(google_auth::accounts(), support::UnreadableFile);
        EXPECT_THROW(google_auth::sign_out("ann@example.com"), support::UnreadableFile);
        EXPECT_EQ(home.read_app_file("google_tokens.json"), text);
    }
}

TEST_P(DeepJson, UpdateFeedGivesTheUpdateOrFails) {
    TempHome home;
    quorvel::testing::UpdateHost host;
    support::mutable_settings().update_feed = host.feed_url();
    support::mutable_settings().version = "2.50";
    host.set_feed(R"({"version": "2.51", "url": "https://example.com/q.dmg", "notes": )" +
                  nested(GetParam().levels - 1) + "}");
    if (GetParam().readable) {
        auto found = updater::fetch_update();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->notes, nested(GetParam().levels - 1));
    } else {
        EXPECT_THROW(updater::fetch_update(), updater::FeedError);
        EXPECT_EQ(updater::check_for_update(), std::nullopt);
    }
    support::reset_settings();
}

// The limit itself, one level past it, and far past it (the notes of the last one would
// have taken some hundred thousand frames to write out).
INSTANTIATE_TEST_SUITE_P(Levels, DeepJson,
                         ::testing::Values(Deep{support::MAX_JSON_DEPTH, true},
                                           Deep{support::MAX_JSON_DEPTH + 1, false},
                                           Deep{300000, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.levels) + "Levels";
                         });

}  // namespace
}  // namespace quorvel::reliability
