// Recurrence rules as libical reads them, and their common form for recurrence.h.
#pragma once
#include <libical/ical.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "calendar_data/recurrence.h"

namespace quorvel::calendar_data {

// A rule read from its text. libical copies an RSCALE name with strdup and frees it nowhere,
// so the copy is freed here.
class ParsedRule {
  public:
    explicit ParsedRule(const char* text) : m_rule(icalrecurrencetype_from_string(text)) {}
    ~ParsedRule() { std::free(m_rule.rscale); }
    ParsedRule(const ParsedRule&) = delete;
    ParsedRule& operator=(const ParsedRule&) = delete;
    icalrecurrencetype& rule() { return m_rule; }

  private:
    icalrecurrencetype m_rule;
};

// Each rule text of a feed read once: an export's thousands of series share a few hundred
// rules, and the reader reads each where it leaves it out of libical's parse and again to
// expand it.
class RuleTexts {
  public:
    const icalrecurrencetype& rule(std::string_view text) {
        auto it = m_rules.find(text);
        if (it == m_rules.end()) {
            std::string owned(text);
            auto parsed = std::make_unique<ParsedRule>(owned.c_str());
            it = m_rules.emplace(std::move(owned), std::move(parsed)).first;
        }
        return it->second->rule();
    }

    // A rule libical read from a property, kept while the component that owns its parts is.
    const icalrecurrencetype& keep(const icalrecurrencetype& rule) {
        return m_kept.emplace_back(rule);
    }

  private:
    // Looked up by the text as the line holds it, without a copy.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::unique_ptr<ParsedRule>, TextHash, std::equal_to<>> m_rules;
    std::deque<icalrecurrencetype> m_kept;
};

// The rule in the simple form; nullopt when libical must expand it (BYSETPOS, BYWEEKNO,
// BYYEARDAY, BYHOUR and finer, RSCALE, SKIP, SECONDLY to HOURLY, or a combination without
// a plain meaning). The rule's UNTIL is taken as written, without its zone.
std::optional<SimpleRule> simple_rule(const icalrecurrencetype& rule);

// Wall-clock seconds as libical's time without zone.
icaltimetype wall_time(long long seconds, bool is_date);

// Reads the rule as RFC 5545 means it where libical reads it otherwise: a YEARLY rule with
// BYMONTHDAY and no BYMONTH (nor BYYEARDAY or BYWEEKNO) takes those days in every month,
// where libical takes them in DTSTART's month alone.
void as_rfc5545(icalrecurrencetype& rule);

// The step of an HOURLY, MINUTELY or SECONDLY rule in seconds (INTERVAL of its unit); 0 for a
// rule of days or longer.
long long sub_daily_step(const icalrecurrencetype& rule);

// A rule whose every BYMONTHDAY is past the end of every BYMONTH month never matches;
// libical would search for it up to its year limit.
bool never_matches(const icalrecurrencetype& rule);

}  // namespace quorvel::calendar_data
