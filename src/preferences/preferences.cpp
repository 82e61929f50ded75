/*
 * Reads typed settings out of the JSON object and writes them back. Kind and range are checked at
 * each read, not on loading, so an unusable value reads as its fallback yet stays in the object
 * until a setter replaces it.
 */
#include "preferences/preferences.h"

#include <algorithm>
#include <cmath>

#include "support/text.h"

namespace quorvel::preferences {

int Preferences::remind_minutes_before() const {
    return static_cast<int>(number(REMIND_MINUTES_BEFORE, 0, MAX_REMIND_MINUTES, 2));
}

// Clamps where the getter falls back: setting 2000 stores 1440, while a 2000 already in the file
// reads as 2.
void Preferences::set_remind_minutes_before(int minutes) {
    set(REMIND_MINUTES_BEFORE, std::clamp(minutes, 0, MAX_REMIND_MINUTES));
}

std::vector<std::string> Preferences::extra_link_hosts() const {
    std::vector<std::string> hosts;
    auto it = m_json.find(EXTRA_LINK_HOSTS);
    if (it == m_json.end() || !it->is_array()) return hosts;
    for (const auto& h : *it) {
        if (!h.is_string()) continue;
        std::string host = support::trim(h.get<std::string>());
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!host.empty()) hosts.push_back(std::move(host));
    }
    return hosts;
}

void Preferences::set_extra_link_hosts(const std::vector<std::string>& hosts) {
    set(EXTRA_LINK_HOSTS, hosts);
}

bool Preferences::flag(std::string_view key, bool fallback) const {
    auto it = m_json.find(key);
    return it != m_json.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

long long Preferences::number(std::string_view key, long long low, long long high,
                              long long fallback) const {
    auto it = m_json.find(key);
    if (it == m_json.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // Written as a negated range test so that NaN fails it too, and placed before the cast, which
    // needs a value that fits. 5.0 passes as 5; 2.5 gives the fallback.
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high)) || v != std::floor(v))
        return fallback;
    return static_cast<long long>(v);
}

}  // namespace quorvel::preferences
