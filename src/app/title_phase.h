#pragma once
#include <string_view>

namespace quorvel::app {

// What the status title shows: a meeting counting down, one about to start (amber seconds),
// one that just started, or the refresh's failure.
enum class TitlePhase { Normal, Imminent, Started, Error };

// "normal", "imminent", "started", "error": the bar's JSON and its waybar class.
inline std::string_view phase_text(TitlePhase phase) {
    switch (phase) {
        case TitlePhase::Imminent:
            return "imminent";
        case TitlePhase::Started:
            return "started";
        case TitlePhase::Error:
            return "error";
        case TitlePhase::Normal:
            break;
    }
    return "normal";
}

}  // namespace quorvel::app
