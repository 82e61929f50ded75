// Loading and saving the calendar list file.
#include <sys/stat.h>

#include <fcntl.h>

#include "calendars/calendars.h"
#include "support/crypto.h"
#include "support/error.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"

namespace quorvel::calendars {

namespace fs = std::filesystem;
using support::ordered_json;

std::recursive_mutex _LOCK;

fs::path CONFIG_DIR() { return support::app_support_dir(); }
fs::path CONFIG_FILE() { return CONFIG_DIR() / "config.json"; }
fs::path BACKUP_FILE() { return CONFIG_DIR() / "config.json.bak"; }

namespace {

// Missing, or holding an empty text, null, false, zero, or an empty array or object.
bool absent_or_empty(const ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    const ordered_json& v = *it;
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return v.empty();
    return false;
}

bool non_empty(const ordered_json& obj, const char* key) { return !absent_or_empty(obj, key); }

std::string text_of(const ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value that is neither empty nor a text where the list expects a text cannot be repaired
// safely: the whole file is then treated as damaged.
bool has_foreign_values(const ordered_json& entry) {
    for (const char* key : {"id", "kind", "name", "source", "color", "url", "account", "calendar_id"}) {
        auto it = entry.find(key);
        if (it != entry.end() && !it->is_string() && non_empty(entry, key)) return true;
    }
    return false;
}

std::optional<ordered_json> read_document() {
    auto text = support::read_file(CONFIG_FILE());
    if (!text) return std::nullopt;
    ordered_json doc = support::parse_json(*text);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

std::string new_id() { return support::uuid4_hex().substr(0, 12); }

CalendarList repair(const ordered_json& array, bool& dirty, bool& damaged) {
    CalendarList kept;
    for (const auto& element : array) {
        if (!element.is_object()) {
            dirty = true;
            continue;
        }
        if (has_foreign_values(element)) {
            damaged = true;
            return {};
        }
        ordered_json e = element;
        if (absent_or_empty(e, "kind")) {
            e["kind"] = non_empty(e, "calendar_id") ? "google" : "ics";
            dirty = true;
        }
        std::string kind = text_of(e, "kind");
        if (kind == "ics" && absent_or_empty(e, "url")) {
            dirty = true;
            continue;
        }
        if (kind == "google" && absent_or_empty(e, "calendar_id")) {
            dirty = true;
            continue;
        }
        if (!e.contains("id")) e["id"] = new_id();
        if (!e.contains("enabled")) e["enabled"] = true;
        if (absent_or_empty(e, "color")) {
            e["color"] = next_free_color(kept);
            dirty = true;
        }
        if (absent_or_empty(e, "name")) {
            if (kind == "ics") e["name"] = describe(text_of(e, "url")).suggested_name;
            else e["name"] = e.contains("account") ? text_of(e, "account") : "Calendar";
            dirty = true;
        }
        if (absent_or_empty(e, "source")) {
            if (kind == "ics") e["source"] = describe(text_of(e, "url")).source;
            else e["source"] = "Google Calendar \u00b7 " + text_of(e, "account");
            dirty = true;
        }
        kept.emplace_back(std::move(e));
    }
    return kept;
}

void copy_backup(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return;
    auto content = support::read_file(from);
    if (!content) return;
    try {
        support::atomic_replace(to, *content);
    } catch (const support::Error&) {
        return;
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

}  // namespace

bool _file_has_entries() {
    std::lock_guard lock(_LOCK);
    auto doc = read_document();
    if (!doc || !doc->is_object()) return false;
    return non_empty(*doc, "calendars") || non_empty(*doc, "ics_urls") || non_empty(*doc, "ics_url");
}

CalendarList load() {
    std::lock_guard lock(_LOCK);
    auto doc = read_document();
    if (!doc || !doc->is_object()) return {};

    auto cal = doc->find("calendars");
    if (cal != doc->end() && cal->is_array()) {
        bool dirty = false, damaged = false;
        CalendarList kept = repair(*cal, dirty, damaged);
        if (damaged) return {};
        if (dirty) save(kept);
        return kept;
    }

    // The two older forms: a list of addresses, or one address.
    std::vector<ordered_json> addresses;
    if (non_empty(*doc, "ics_urls")) {
        const ordered_json& urls = (*doc)["ics_urls"];
        if (!urls.is_array()) return {};
        addresses.assign(urls.begin(), urls.end());
    } else if (non_empty(*doc, "ics_url")) {
        if (!(*doc)["ics_url"].is_string()) return {};
        addresses.push_back((*doc)["ics_url"]);
    }
    CalendarList made;
    for (const auto& a : addresses) {
        if (!a.is_string() || support::is_blank(a.get<std::string>())) continue;
        made.push_back(_blank(support::trim(a.get<std::string>()), made));
    }
    if (!made.empty()) save(made);
    return made;
}

std::string serialize(const CalendarList& calendars) {
    ordered_json doc = ordered_json::object();
    doc["calendars"] = ordered_json::array();
    for (const auto& e : calendars) doc["calendars"].push_back(e.json());
    return support::dump_json(doc);
}

void save(const CalendarList& calendars, bool allow_empty) {
    std::lock_guard lock(_LOCK);
    if (calendars.empty() && !allow_empty && _file_has_entries()) return;
    support::ensure_app_support_dir();
    fs::path file = CONFIG_FILE();
    std::error_code ec;
    if (fs::exists(file, ec)) copy_backup(file, BACKUP_FILE());
    support::atomic_replace(file, serialize(calendars));
}

}  // namespace quorvel::calendars
