// When the refresh loop wakes for the title: the next moment the status item reads differently,
// right to the microsecond around the minute and phase boundaries, and never later than a
// change of what the item shows.
#include <chrono>

#include "app/status_text.h"
#include "app_fixture.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;
using support::Micros;
using support::TimePoint;

Micros secs(double s) {
    return Micros(static_cast<long long>(s * 1e6));
}

TEST(TitleTiming, NextChangeAroundMinuteAndPhaseBoundaries) {
    const TimePoint s = support::parse_iso("2026-03-10T09:00:00Z")->utc;
    const MeetingTimes half_hour{s, s + 30min};
    struct Case {
        const char* what;
        std::vector<MeetingTimes> meetings;
        Micros now;                  // from the start s
        std::optional<Micros> next;  // from the start s
    } cases[] = {
        {"nothing to count down to", {}, -2h, std::nullopt},
        {"2h 00m turns 1h 59m just after the whole minute", {half_hour}, -2h, -2h + 1us},
        {"halfway through a second", {half_hour}, -2h + secs(0.5), -119min + 1us},
        {"the icon counts seconds a second before the title", {half_hour}, -330s, -301s + 1us},
        {"the last five minutes begin exactly on time", {half_hour}, -secs(300.5), -300s},
        {"then every second", {half_hour}, -300s, -300s + 1us},
        {"seconds, mid-second", {half_hour}, -secs(10.25), -10s + 1us},
        {"the last second reads now until the start", {half_hour}, -secs(0.5), 0s},
        {"started holds for five minutes", {half_hour}, 0s, 300s + 1us},
        {"then the meeting in progress ends", {half_hour}, 301s, 30min},
        {"a short meeting ends inside its started phase", {{s, s + 2min}}, 10s, 2min},
        {"after the end, nothing", {half_hour}, 31min, std::nullopt},
        {"a start while another is started takes over",
         {{s - 3min, s + 27min}, half_hour},
         -2min,
         0s},
        {"only the nearest meeting counts its minutes",
         {{s + 3h + 50s, s + 4h}, half_hour},
         -secs(620),
         -10min + 1us},
    };
    for (const auto& c : cases) {
        auto next = next_title_change(c.meetings, s + c.now);
        if (!c.next) {
            EXPECT_EQ(next, std::nullopt) << c.what;
            continue;
        }
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ((*next - s).count(), c.next->count()) << c.what;
    }
}

// Without the seconds (the main loop times those) the loop hears only of the phases.
TEST(TitleTiming, WithoutTheSecondsOnlyThePhasesCount) {
    const TimePoint s = support::parse_iso("2026-03-10T09:00:00Z")->utc;
    const std::vector<MeetingTimes> half_hour{{s, s + 30min}};
    struct Case {
        const char* what;
        Micros now, next;  // from the start s
    } cases[] = {
        {"the minutes still count", -2h + secs(0.5), -119min + 1us},
        {"the last five minutes still begin on time", -secs(300.5), -300s},
        {"inside them, the start", -300s, 0s},
        {"mid-second, the start", -secs(10.25), 0s},
        {"started holds as before", 0s, 300s + 1us},
    };
    for (const auto& c : cases) {
        auto next = next_title_change(half_hour, s + c.now, false);
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ((*next - s).count(), c.next.count()) << c.what;
    }
}

// The real title machinery between two predicted wakes: whatever the item shows at a wake
// holds until a microsecond before the next.
class TitleTimingWalk : public AppTest {
  protected:
    std::string shown() {
        delegate->refresh_cycle().update_title();
        const auto& i = item();
        std::string out = i.title() + "|" + (i.title_color() ? "coloured" : "") + "|" +
                          i.icon_face().text + "|" + i.tooltip_title() + "|" + i.tooltip_text();
        for (const auto& m : i.menu()) out += "|" + m.title;
        for (const auto& e : delegate->state().events)
            out += "|" + std::string(calendar_data::status_text(e.status));
        return out;
    }
};

TEST_F(TitleTimingWalk, NothingChangesBetweenTwoWakes) {
    auto& d = start();
    // Overlapping, one short, one with a link for the item's menu.
    std::vector<calendar_data::Event> events = {meeting("Standup", 400, 2), meeting("Review", 700),
                                                meeting("Late", 3900)};
    events[1].join_url = "https://meet.google.com/abc-defg-hij";
    d.state().events = events;
    std::vector<MeetingTimes> times;
    for (const auto& e : events) times.push_back({e.start.utc, e.end.utc});

    TimePoint now = T0;
    int wakes = 0;
    while (auto next = next_title_change(times, now)) {
        support::fix_clock(now);
        const std::string at_wake = shown();
        support::fix_clock(*next - 1us);
        ASSERT_EQ(shown(), at_wake) << "a change before the wake predicted at "
                                    << support::format_iso(support::local_instant(*next));
        now = *next;
        ++wakes;
    }
    // Per second in the two five-minute countdowns, per minute otherwise: far fewer than a
    // wake every second for the two hours walked.
    EXPECT_GT(wakes, 600);
    EXPECT_LT(wakes, 800);
}

}  // namespace
}  // namespace quorvel::app
