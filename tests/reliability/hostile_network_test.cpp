// The feed, Google and update clients against a loopback server that misbehaves on purpose.
// Every client must end in its usual failure (or, where the bytes are harmless, succeed)
// within its time-out and under its body-size ceiling, and a good calendar read alongside
// must still arrive:
//   iCal feed            64 MiB  (calendar_data::MAX_FEED_BYTES)
//   Calendar API events  16 MiB  (calendar_data::MAX_API_BYTES)
//   OAuth token answers and the calendar list  4 MiB  (google_auth::MAX_ANSWER_BYTES)
//   update feed           1 MiB
//   update disk image   256 MiB  (updater::MAX_IMAGE_BYTES), written to disk, not memory
// Every request but the image's also ends 120 s after it started, the image when it averages
// under 1 KiB a second over a whole wait. Time-outs and deadlines run at a tenth of the
// application's (a test seam of the HTTP client): the server's trickle of one byte every
// 25 s becomes one every 2.5 s.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <tuple>

#include "calendar_data/calendar_data.h"
#include "calendar_data/google_reader.h"
#include "fakes/feed_server.h"
#include "fakes/temp_home.h"
#include "google_auth/google_auth.h"
#include "hostile_server.h"
#include "support/clock.h"
#include "support/files.h"
#include "support/http.h"
#include "support/instant.h"
#include "support/paths.h"
#include "support/settings.h"
#include "support/text.h"
#include "updater/updater.h"

namespace quorvel::reliability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvel::testing::FeedServer;
using quorvel::testing::HostileServer;
using quorvel::testing::Misbehaviour;
using quorvel::testing::ok_head;
using quorvel::testing::redirect_head;
using quorvel::testing::TempHome;

constexpr double TIME_SCALE = 0.1;

// 256 MiB of zeros, gzip-compressed to about 256 KiB: far past every ceiling once inflated.
const std::string& gzip_bomb() {
    static const std::string bomb = [] {
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib");
        std::string zeros(1 << 20, '\0'), out;
        std::string buf(1 << 16, '\0');
        for (int mib = 0; mib < 256; ++mib) {
            z.next_in = reinterpret_cast<Bytef*>(zeros.data());
            z.avail_in = static_cast<uInt>(zeros.size());
            int flush = mib == 255 ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = reinterpret_cast<Bytef*>(buf.data());
                z.avail_out = static_cast<uInt>(buf.size());
                deflate(&z, flush);
                out.append(buf.data(), buf.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        return out;
    }();
    return bomb;
}

const char* GOOD_FEED =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:good@t\r\n"
    "DTSTART:20240502T120000Z\r\nDTEND:20240502T130000Z\r\nSUMMARY:Still here\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// One misbehaviour, and what each client makes of it: the failure's kind, or "" where the
// client may take the bytes (they are then harmless and bounded).
struct Case {
    std::string name;
    Misbehaviour answer;
    std::string scheme = "http";
    std::string feed, events, token, calendar_list, update_feed, download;
    // A phrase the calendar's error text carries.
    std::string feed_phrase;
};

const std::set<std::string> PARSE_FAILURES = {"FeedError", "JSONError", "ApiAnswerError"};

Misbehaviour answer(std::string head, std::string body = "", bool endless = false) {
    Misbehaviour m;
    m.head = std::move(head);
    m.body = std::move(body);
    m.endless = endless;
    return m;
}

// A case whose every client fails with the same kind.
Case all_fail(std::string name, Misbehaviour m, const std::string& kind, std::string phrase = "") {
    Case c;
    c.name = std::move(name);
    c.answer = std::move(m);
    c.feed = c.events = c.token = c.calendar_list = c.update_feed = c.download = kind;
    c.feed_phrase = std::move(phrase);
    return c;
}

std::vector<Case> cases() {
    std::string fill;
    while (fill.size() < 65536) fill += "X-FILL:" + std::string(70, 'x') + "\r\n";
    std::vector<Case> out;
    out.push_back(all_fail("BodyThatNeverEnds",
                           answer(ok_head("text/calendar"), "BEGIN:VCALENDAR\r\n" + fill, true),
                           "ResponseTooLarge", "response larger than 67108864 bytes"));
    out.push_back(
        all_fail("TwoGigabyteContentLength",
                 answer(ok_head("text/calendar", "Content-Length: 2147483648\r\n"), fill, true),
                 "ResponseTooLarge", "response larger than"));
    {
        Misbehaviour drip = answer(ok_head("text/calendar"), "BEGIN:VCALENDAR\r\n", true);
        drip.drip = std::chrono::milliseconds(static_cast<int>(25000 * TIME_SCALE));
        out.push_back(all_fail("OneByteEvery25Seconds", drip, "Timeout", "timed out"));
    }
    {
        // Fast enough for every wait, never finished: the whole request's deadline ends it
        // (the download's, its floor of 1 KiB a second).
        Misbehaviour drip = answer(ok_head("text/calendar"), "BEGIN:VCALENDAR\r\n", true);
        drip.drip = std::chrono::milliseconds(400);
        out.push_back(all_fail("TwoBytesASecondForever", drip, "Timeout", "timed out"));
    }
    // Its head names its own address, which the test fills in.
    out.push_back(all_fail("RedirectLoop", answer(""), "NetworkError", "redirects"));
    for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1:1/feed.ics",
                               "gopher://127.0.0.1:1/x", "webcal://127.0.0.1:1/feed.ics"}) {
        std::string scheme = target.substr(0, target.find(':'));
        // curl knows no webcal: the address is refused before any protocol is looked at.
        out.push_back(all_fail("RedirectTo_" + scheme, answer(redirect_head(target)),
                               "NetworkError", scheme == "webcal" ? "URL" : "rotocol"));
    }
    {
        Case c = all_fail(
            "GzipBomb",
            answer(ok_head("application/json", "Content-Encoding: gzip\r\nContent-Length: " +
                                                   std::to_string(gzip_bomb().size()) + "\r\n"),
                   gzip_bomb()),
            "parse");
        c.download = "";  // stored as sent: a quarter of a megabyte on disk, never inflated
        out.push_back(c);
    }
    {
        Case c =
            all_fail("InvalidUtf8Body",
                     answer(ok_head("application/json"), "\xff\xfe{\"items\": [\"\xc3\x28\"]}\x80"),
                     "parse");
        c.download = "";
        out.push_back(c);
    }
    {
        // Nested far deeper than any answer: copying or writing out the notes used to recurse
        // once per level. The readers that never copy what they do not know simply read it.
        std::string deep = std::string(150000, '[') + std::string(150000, ']');
        Case c = all_fail(
            "DeeplyNestedJson",
            answer(
                ok_head("application/json"),
                R"({"version": "2.51", "url": "https://u.example/q.dmg", "items": [{"id": "x", "x": )" +
                    deep + R"(}], "notes": )" + deep + "}"),
            "parse");
        c.events = c.calendar_list = c.download = "";
        out.push_back(c);
    }
    {
        Case c =
            all_fail("InvalidUtf8Reason",
                     answer("HTTP/1.1 500 \xff\xfe Broken \xc3\r\nContent-Length: 0\r\nConnection: "
                            "close\r\n\r\n"),
                     "HTTPError", "HTTP Error 500: \xef\xbf\xbd\xef\xbf\xbd Broken \xef\xbf\xbd");
        // A refresh refused with a server error is no lost grant; the calendar list refused
        // is a failed sign-in.
        c.token = "TokenServerError";
        c.calendar_list = "SignInError";
        out.push_back(c);
    }
    {
        Case c =
            all_fail("HttpsAddressWithoutTls",
                     answer(ok_head("text/plain"), "plain text, no handshake"), "NetworkError");
        c.scheme = "https";
        out.push_back(c);
    }
    {
        Misbehaviour silent;
        silent.silent = true;
        Case c = all_fail("HttpsAddressThatNeverHandshakes", silent, "Timeout");
        c.scheme = "https";
        out.push_back(c);
    }
    return out;
}

calendars::CalendarEntry entry(const std::string& id, const std::string& name,
                               support::ordered_json extra) {
    support::ordered_json j = {
        {"id", id},           {"kind", extra.contains("url") ? "ics" : "google"},
        {"name", name},       {"source", "test"},
        {"color", "#8FB4FF"}, {"enabled", true}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    return calendars::CalendarEntry(j);
}

struct Outcome {
    std::string kind;  // "" when the call succeeded
    std::string message;
};

Outcome outcome_of(const std::function<void()>& call) {
    try {
        call();
        return {};
    } catch (const std::exception& e) {
        return {support::kind_of(e), e.what()};
    }
}

class HostileNetwork : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        support::fix_clock(support::parse_iso("2024-05-02T10:00:00+02:00")->utc);
        support::scale_timeouts_for_tests(TIME_SCALE);
        good.serve("/good.ics", GOOD_FEED);
        // One account whose token is valid (the reader and the calendar list ask no one for
        // it) and one whose token has run out (it is refreshed at the token endpoint).
        google_auth::store_account(
            "fresh@corp.com", google_auth::TokenEntry::make("fresh-token", "r1", 4102444800.0));
        google_auth::store_account("stale@corp.com",
                                   google_auth::TokenEntry::make("old-token", "r2", 1.0));
        auto& s = support::mutable_settings();
        s.client_id = "client";
        s.version = "2.50";
    }
    void TearDown() override {
        support::scale_timeouts_for_tests(1.0);
        support::reset_settings();
        support::reset_clock();
    }

    TempHome home;
    FeedServer good;
    HostileServer hostile;
};

// Each client fails in its own words, and the others (and a good calendar beside) keep working.
TEST_P(HostileNetwork, EachClientFailsAlone) {
    Case c = GetParam();
    if (c.name == "RedirectLoop") c.answer.head = redirect_head(hostile.url("/h/loop", c.scheme));
    hostile.on("/h", c.answer);
    hostile.on("", c.answer);  // the https cases: a handshake where a request would be
    auto& s = support::mutable_settings();
    s.calendar_api_base = hostile.url("/h/calendar/v3", c.scheme);
    s.token_endpoint = hostile.url("/h/token", c.scheme);
    s.update_feed = hostile.url("/h/feed/quorvel/latest.json", c.scheme);
    auto feed = entry("f", "Feed", {{"url", hostile.url("/h/feed.ics", c.scheme)}});
    auto team =
        entry("g", "Team", {{"account", "fresh@corp.com"}, {"calendar_id", "team@corp.com"}});
    auto still = entry("s", "Good", {{"url", good.url("/good.ics")}});
    fs::path image = home.path() / "image.dmg";

    // Every client at once, as the refresh, sign-in and update workers would be.
    auto started = std::chrono::steady_clock::now();
    auto run = [](std::function<Outcome()> f) { return std::async(std::launch::async, f); };
    auto feed_one = run([&] { return outcome_of([&] { calendar_data::fetch_one(feed); }); });
    auto feed_all = run([&] {
        auto [events, error] = calendar_data::fetch_all({feed});
        return Outcome{events.empty() ? "" : "events", error.value_or("")};
    });
    auto beside = run([&] {
        auto [events, error] = calendar_data::fetch_all({feed, team, still});
        return Outcome{error.value_or(""),
                       events.size() == 1 ? events[0].summary : std::to_string(events.size())};
    });
    auto events = run([&] { return outcome_of([&] { calendar_data::fetch_google(team); }); });
    auto events_text = run([&] {
        return Outcome{"", calendar_data::fetch_all({team}).second.value_or("")};
    });
    auto token =
        run([&] { return outcome_of([&] { google_auth::access_token("stale@corp.com"); }); });
    auto calendar_list =
        run([&] { return outcome_of([&] { google_auth::calendars_for("fresh@corp.com"); }); });
    auto update_feed = run([&] { return outcome_of([&] { updater::fetch_update(); }); });
    auto download = run([&] {
        return outcome_of(
            [&] { updater::download(hostile.url("/h/Quorvel.dmg", c.scheme), image); });
    });

    auto expect_kind = [&](const char* client, const std::string& expected, const Outcome& got) {
        if (expected == "parse")
            EXPECT_TRUE(PARSE_FAILURES.count(got.kind))
                << client << ": " << got.kind << ": " << got.message;
        else
            EXPECT_EQ(got.kind, expected) << client << ": " << got.message;
        EXPECT_TRUE(support::is_valid_utf8(got.message)) << client << ": " << got.message;
    };
    expect_kind("feed", c.feed, feed_one.get());
    expect_kind("events", c.events, events.get());
    expect_kind("token", c.token, token.get());
    expect_kind("calendar list", c.calendar_list, calendar_list.get());
    expect_kind("update feed", c.update_feed, update_feed.get());
    expect_kind("download", c.download, download.get());

    // The calendars' error texts: the name, ": " and at most 60 characters of the message.
    for (auto [name, got, kind] : {std::tuple{"Feed", feed_all.get(), c.feed},
                                   std::tuple{"Team", events_text.get(), c.events}}) {
        EXPECT_EQ(got.kind, "") << name << " gave events";
        if (kind.empty()) {
            EXPECT_EQ(got.message, "") << name;
            continue;
        }
        ASSERT_EQ(got.message.rfind(std::string(name) + ": ", 0), 0u) << got.message;
        std::string message = got.message.substr(std::string(name).size() + 2);
        EXPECT_FALSE(message.empty());
        EXPECT_LE(support::utf8_length(message), 60u) << got.message;
        EXPECT_TRUE(support::is_valid_utf8(got.message)) << got.message;
        if (std::string(name) == "Feed" && !c.feed_phrase.empty()) {
            EXPECT_NE(got.message.find(c.feed_phrase), std::string::npos) << got.message;
        }
    }
    // A good calendar read in the same refresh still gives its meeting, and no error shows.
    Outcome alongside = beside.get();
    EXPECT_EQ(alongside.kind, "");
    EXPECT_EQ(alongside.message, "Still here");
    // The disk image never grows past its ceiling, whatever the host sends.
    std::error_code ec;
    EXPECT_LE(fs::exists(image, ec) ? fs::file_size(image) : 0, updater::MAX_IMAGE_BYTES);

    // All of it ended within the time-outs: the longest is the download's (12 s here).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

INSTANTIATE_TEST_SUITE_P(Misbehaviours, HostileNetwork, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The silent update check writes the failure's kind and at most 120 characters of its
// message to updater.log, and gives nothing, for a feed that never ends.
TEST(HostileUpdateCheck, LogsTheKindAndGivesNothing) {
    TempHome home;
    HostileServer hostile;
    Misbehaviour endless;
    endless.head = ok_head("application/json");
    endless.body = std::string(65536, 'x');
    endless.endless = true;
    hostile.on("/feed", endless);
    support::mutable_settings().update_feed = hostile.url("/feed");
    support::mutable_settings().version = "2.50";
    EXPECT_EQ(updater::check_for_update(), std::nullopt);
    support::reset_settings();
    std::string log = support::read_file(updater::log_path()).value_or("");
    EXPECT_NE(log.find("  check failed: ResponseTooLarge: response larger than 1048576 bytes\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace quorvel::reliability
