// Loading and saving the calendar list file.
#include <sys/stat.h>

#include <fcntl.h>

#include <set>

#include "calendars/entry_kinds.h"
#include "calendars/list_file.h"
#include "support/crypto.h"
#include "support/error.h"
#include "support/file_lock.h"
#include "support/paths.h"
#include "support/text.h"

namespace quorvel::calendars {

namespace fs = std::filesystem;
using support::ordered_json;

std::recursive_mutex list_mutex;

fs::path config_dir() {
    return support::app_support_dir();
}
fs::path config_file() {
    return config_dir() / "config.json";
}
fs::path backup_file() {
    return config_dir() / "config.json.bak";
}
fs::path lock_file() {
    return support::FileLock::beside(config_file());
}

void unreadable(const std::string& reason) {
    throw support::UnreadableFile("the calendar list", config_file(), reason);
}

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

bool non_empty(const ordered_json& obj, const char* key) {
    return !absent_or_empty(obj, key);
}

std::string text_of(const ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value that is neither empty nor a text where the list expects a text cannot be repaired
// safely: the whole file is then treated as damaged. The first such key, or nullptr.
const char* foreign_value(const ordered_json& entry) {
    for (const char* key :
         {"id", "kind", "name", "source", "color", "url", "account", "calendar_id"}) {
        auto it = entry.find(key);
        if (it != entry.end() && !it->is_string() && non_empty(entry, key)) return key;
    }
    return nullptr;
}

bool holds_entries(const ordered_json& doc) {
    return non_empty(doc, "calendars") || non_empty(doc, "ics_urls") || non_empty(doc, "ics_url");
}

std::string new_id() {
    return support::uuid4_hex().substr(0, 12);
}

CalendarList repair(const ordered_json& array, bool& dirty) {
    CalendarList kept;
    // Every edit finds entries by id: an entry without one could never be edited, and a
    // copied entry would be edited together with its original. Each gets an id of its own,
    // unlike any other in the file, and the list is saved with it.
    std::set<std::string> taken, used;
    for (const auto& element : array)
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            taken.insert(element["id"].get<std::string>());
    auto unique_id = [&] {
        std::string id;
        do id = new_id();
        while (taken.count(id));
        taken.insert(id);
        return id;
    };
    size_t position = 0;
    for (const auto& element : array) {
        ++position;
        if (!element.is_object()) {
            dirty = true;
            continue;
        }
        if (const char* key = foreign_value(element))
            unreadable("calendar " + std::to_string(position) + " has a \"" + key +
                       "\" that is not a text");
        ordered_json e = element;
        if (absent_or_empty(e, "kind")) {
            // Files from before kinds were written: an account's calendar has a calendar_id.
            e["kind"] = non_empty(e, "calendar_id") ? GOOGLE_KIND : ICS_KIND;
            dirty = true;
        }
        const EntryKind* rules = entry_kind(text_of(e, "kind"));
        if (rules && absent_or_empty(e, rules->address_key.c_str())) {
            dirty = true;
            continue;
        }
        // A kind this version does not know is kept, named as an account's calendar is.
        if (!rules) rules = entry_kind(GOOGLE_KIND);
        if (absent_or_empty(e, "id") || used.count(text_of(e, "id"))) {
            e["id"] = unique_id();
            dirty = true;
        }
        used.insert(text_of(e, "id"));
        if (!e.contains("enabled")) e["enabled"] = true;
        if (absent_or_empty(e, "color")) {
            e["color"] = next_free_color(kept);
            dirty = true;
        }
        if (absent_or_empty(e, "name")) {
            e["name"] = rules->default_name(CalendarEntry(e));
            dirty = true;
        }
        if (absent_or_empty(e, "source")) {
            e["source"] = rules->default_source(CalendarEntry(e));
            dirty = true;
        }
        kept.emplace_back(std::move(e));
    }
    return kept;
}

}  // namespace

ListFile read_list() {
    ListFile f;
    f.file = support::read_regular_file(config_file());
    if (!f.file.exists) return f;
    if (!f.file.problem.empty()) unreadable(f.file.problem);
    std::string problem;
    ordered_json doc = support::parse_json(f.file.content, problem);
    if (doc.is_discarded()) unreadable(problem);
    if (!doc.is_object()) unreadable("not a JSON object");
    f.has_entries = holds_entries(doc);

    auto cal = doc.find("calendars");
    if (cal != doc.end()) {
        if (!cal->is_array()) unreadable("\"calendars\" is not a list");
        f.list = repair(*cal, f.dirty);
        return f;
    }

    // The two older forms: a list of addresses, or one address.
    std::vector<ordered_json> addresses;
    if (non_empty(doc, "ics_urls")) {
        const ordered_json& urls = doc["ics_urls"];
        if (!urls.is_array()) unreadable("\"ics_urls\" is not a list");
        addresses.assign(urls.begin(), urls.end());
    } else if (non_empty(doc, "ics_url")) {
        if (!doc["ics_url"].is_string()) unreadable("\"ics_url\" is not a text");
        addresses.push_back(doc["ics_url"]);
    }
    for (const auto& a : addresses) {
        if (!a.is_string() || support::is_blank(a.get<std::string>())) continue;
        f.list.push_back(blank_entry(support::trim(a.get<std::string>()), f.list));
    }
    f.dirty = !f.list.empty();
    return f;
}

void write_list(const CalendarList& calendars, bool allow_empty, const ListFile& current) {
    if (calendars.empty() && !allow_empty && current.has_entries) return;
    // Under the file lock: no other save of ours is under way.
    support::remove_stale_temporaries(config_file());
    support::remove_stale_temporaries(backup_file());
    support::PendingFile next(config_file(), serialize(calendars));
    // The backup is the file as it was just read, whole and readable; it replaces the older
    // backup only once the new list is in place.
    std::optional<support::PendingFile> backup;
    if (current.file.exists) {
        try {
            backup.emplace(backup_file(), current.file.content);
            ::chmod(backup->temp_path().c_str(), current.file.mode);
            timespec times[2] = {current.file.accessed, current.file.modified};
            ::utimensat(AT_FDCWD, backup->temp_path().c_str(), times, 0);
        } catch (const support::Error&) {
            backup.reset();
        }
    }
    next.commit();
    if (backup) {
        try {
            backup->commit();
        } catch (const support::Error&) {
            // A backup that cannot be written is no reason to fail a save that succeeded.
        }
    }
}

bool file_has_entries() {
    try {
        return read_list().has_entries;
    } catch (const support::Error&) {
        return false;
    }
}

CalendarList load() {
    std::lock_guard lock(list_mutex);
    ListFile f = read_list();
    if (!f.dirty) return f.list;
    // A repair is a write: made under the file lock, on the file as it is by then.
    support::ensure_app_support_dir();
    support::FileLock file_lock(lock_file());
    f = read_list();
    if (f.dirty) write_list(f.list, false, f);
    return f.list;
}

std::string serialize(const CalendarList& calendars) {
    ordered_json doc = ordered_json::object();
    doc["calendars"] = ordered_json::array();
    for (const auto& e : calendars) doc["calendars"].push_back(e.json());
    return support::dump_json(doc);
}

void save(const CalendarList& calendars, bool allow_empty) {
    std::lock_guard lock(list_mutex);
    support::ensure_app_support_dir();
    support::FileLock file_lock(lock_file());
    // Raises for a file that cannot be read: nothing is saved over it.
    write_list(calendars, allow_empty, read_list());
}

}  // namespace quorvel::calendars
