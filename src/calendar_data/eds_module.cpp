// quorvel-eds.so: the desktop's calendars through libecal (desktop_module.h).
#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "calendar_data/desktop_module.h"

namespace quorvel::calendar_data {

namespace {

// std::string must not be built from a null pointer, so a text the source does not give becomes
// "". The bytes are copied; freeing s, where it is owned, stays with the caller.
std::string text_of(const gchar* s) {
    return s ? std::string(s) : std::string();
}

// Takes the error over and frees it, so a caller must not read its pointer again; the callers here
// stop right after. A null error, or one without a message, gives the fallback.
std::string message_of(GError* error, const std::string& fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// Not waiting for the backend to be online (0 waits for ever): offline, an account's calendar
// answers from its copy on this computer, and its view tells of what the next sync brings.
constexpr guint32 NO_WAIT_ONLINE = static_cast<guint32>(-1);

// How long a watch waits for the service to answer at its start.
constexpr int WATCH_TIMEOUT_SECONDS = 10;

// Cancels a blocking call once `seconds` have passed, from a thread of its own.
class Deadline {
  public:
    // The thread is started in the body, once the mutex, the condition and m_over that it uses
    // have been built.
    explicit Deadline(int seconds) : m_cancellable(g_cancellable_new()) {
        m_thread = std::thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            // wait_for gives back the predicate's value: false only when the seconds ran out with
            // m_over still unset, and only then is the call cancelled. A spurious wake goes back
            // to waiting.
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline() {
        {
            // Set under the lock, or the thread could test m_over, miss the change and sleep
            // through the notify; the join would then last until the timeout.
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        // The join comes before the unref, as the thread may be cancelling this very object.
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    GCancellable* get() const { return m_cancellable; }

  private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    std::thread m_thread;
};

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
// Owns one reference to a GObject and drops it at the end of its scope. It adds none itself, so it
// may only take a pointer that came with a reference, as from e_source_registry_ref_source; a
// borrowed one, such as an extension, stays a plain pointer.
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// A provider's word for the account kinds of GNOME Online Accounts and Evolution.
std::string provider_name(const std::string& backend) {
    static const std::map<std::string, std::string> names = {
        {"google", "Google"},       {"outlook", "Microsoft"}, {"microsoft365", "Microsoft 365"},
        {"exchange", "Exchange"},   {"ews", "Exchange"},      {"owncloud", "Nextcloud"},
        {"nextcloud", "Nextcloud"}, {"caldav", "CalDAV"},     {"webdav", "CalDAV"},
        {"yahoo", "Yahoo"},         {"icloud", "iCloud"},     {"none", ""},
    };
    // A backend outside the table is shown with its first letter raised: "kolab" becomes "Kolab".
    // "none" is in the table with an empty word, which makes account_label leave the provider off.
    auto it = names.find(backend);
    if (it != names.end()) return it->second;
    std::string word = backend;
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// The source the calendar sits under, when the registry has it.
Ref<ESource> parent_of(ESourceRegistry* registry, ESource* source) {
    // Null both when the source names no parent and when the registry has no source of that uid,
    // so callers have to test the result.
    const gchar* parent = e_source_get_parent(source);
    if (!parent || !*parent) return nullptr;
    return Ref<ESource>(e_source_registry_ref_source(registry, parent));
}

// The account's address, from its collection: its identity, as GNOME Online Accounts sets it.
std::string account_address(ESource* parent) {
    // Accepts the null parent_of may give. The extension is tested for first because
    // e_source_get_extension creates a missing one instead of returning null.
    if (!parent || !e_source_has_extension(parent, E_SOURCE_EXTENSION_COLLECTION)) return "";
    auto* collection = static_cast<ESourceCollection*>(
        e_source_get_extension(parent, E_SOURCE_EXTENSION_COLLECTION));
    return text_of(e_source_collection_get_identity(collection));
}

// The heading a calendar is listed under. "Personal" is also the word list() compares with to put
// that group first, so the two must change together. Under a collection it is the identity, or the
// display name when that is empty, followed by the provider; under any other parent it is the
// parent's display name.
std::string account_label(ESourceRegistry* registry, ESource* source) {
    Ref<ESource> parent = parent_of(registry, source);
    if (!parent) return "Personal";
    std::string uid = text_of(e_source_get_uid(parent.get()));
    // The local calendars' own group ("On This Computer") is the user's personal one.
    if (uid == "local-stub") return "Personal";
    if (e_source_has_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION)) {
        auto* collection = static_cast<ESourceCollection*>(
            e_source_get_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION));
        std::string who = text_of(e_source_collection_get_identity(collection));
        if (who.empty()) who = text_of(e_source_get_display_name(parent.get()));
        std::string provider =
            provider_name(text_of(e_source_backend_get_backend_name(E_SOURCE_BACKEND(collection))));
        return provider.empty() ? who : who + " \u2014 " + provider;
    }
    return text_of(e_source_get_display_name(parent.get()));
}

// Brings a colour to #RRGGBB in capitals: "#3584e4" gives "#3584E4", and "#33338484e4e4" gives
// "#3384E4" from the characters at 1, 5 and 9. A text of another length, or without the '#', such
// as "red", gives "".
std::string upper_color(const gchar* color) {
    std::string c = text_of(color);
    // GTK writes some colours as #RRRRGGGGBBBB: the high halves are the colour.
    if (c.size() == 13 && c[0] == '#') c = "#" + c.substr(1, 2) + c.substr(5, 2) + c.substr(9, 2);
    if (c.size() != 7 || c[0] != '#') return "";
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return c;
}

// "20270103T000000Z"
std::string ical_utc(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fills the caller's own tm instead of a shared one, so reads on several threads do
    // not disturb each other.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// The components occurring in the window; a day on each side, as our own reader narrows it
// to the window and a zone's day may begin before UTC's.
std::string window_query(std::int64_t start, std::int64_t end) {
    // 86400 is a day in seconds. A window from 2027-01-04 to 2027-01-06, both at midnight UTC,
    // asks for 20270103T000000Z to 20270107T000000Z.
    return "(occur-in-time-range? (make-time \"" + ical_utc(start - 86400) + "\") (make-time \"" +
           ical_utc(end + 86400) + "\"))";
}

// Every TZID parameter of a component's text.
void add_tzids(const std::string& text, std::set<std::string>& tzids) {
    // Folding is undone first, since a long line may be broken anywhere, even inside ";TZID=" or
    // the zone's name. The line break and the one blank after it are dropped, for CRLF and for a
    // bare LF alike.
    std::string unfolded;
    unfolded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 2 < text.size() && text[i + 1] == '\n' &&
            (text[i + 2] == ' ' || text[i + 2] == '\t')) {
            i += 2;
            continue;
        }
        if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
            i += 1;
            continue;
        }
        unfolded += text[i];
    }
    for (size_t at = unfolded.find(";TZID="); at != std::string::npos;
         at = unfolded.find(";TZID=", at + 1)) {
        // 6 is the length of ";TZID=". DTSTART;TZID=Europe/Berlin:20270104T100000 gives
        // Europe/Berlin, as an unquoted value ends at the next ':' or ';' or at the line's end. A
        // quoted value may hold those characters, so it runs to its closing quote; one that is
        // never closed is passed over.
        size_t from = at + 6;
        std::string tzid;
        if (from < unfolded.size() && unfolded[from] == '"') {
            size_t close = unfolded.find('"', from + 1);
            if (close == std::string::npos) continue;
            tzid = unfolded.substr(from + 1, close - from - 1);
        } else {
            size_t stop = unfolded.find_first_of(":;\r\n", from);
            tzid =
                unfolded.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
        }
        if (!tzid.empty()) tzids.insert(tzid);
    }
}

// The serialised text is a fresh allocation and is freed here; the component stays the caller's.
std::string component_text(ICalComponent* component) {
    gchar* text = i_cal_component_as_ical_string(component);
    std::string out = text_of(text);
    g_free(text);
    return out;
}

// RECURRENCE-ID counts as well: a moved occurrence found alone in the window has to mark its
// series, whose main component may not have been found with it. The property comes with a
// reference of its own, dropped before returning.
bool is_recurring(ICalComponent* c) {
    for (auto kind : {I_CAL_RRULE_PROPERTY, I_CAL_RDATE_PROPERTY, I_CAL_RECURRENCEID_PROPERTY}) {
        if (ICalProperty* p = i_cal_component_get_first_property(c, kind)) {
            g_object_unref(p);
            return true;
        }
    }
    return false;
}

class Watch;

// Holds the process's registry and the thread that runs its main context. list and read talk to
// the service on the caller's thread and only borrow the registry; a Watch does its setup,
// callbacks and teardown on the module's thread, through in_loop.
class Module final : public DesktopModule {
  public:
    // When the registry cannot be had, problem is set and the list stays empty; an empty list
    // without a problem means no calendar is enabled.
    DesktopListing list(int timeout_s) override {
        DesktopListing out;
        std::string problem;
        ESourceRegistry* registry = registry_or(timeout_s, problem);
        if (!registry) {
            out.problem = problem;
            return out;
        }
        GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* l = sources; l; l = l->next) {
            auto* source = static_cast<ESource*>(l->data);
            auto* ext = static_cast<ESourceSelectable*>(
                e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
            out.calendars.push_back(
                {text_of(e_source_get_uid(source)), text_of(e_source_get_display_name(source)),
                 account_label(registry, source), upper_color(e_source_selectable_get_color(ext))});
        }
        // Frees the list and drops the reference held on each source; the entries above hold
        // copies of their texts.
        g_list_free_full(sources, g_object_unref);
        // By account, and by name within one; the registry's own order is its files' order.
        std::stable_sort(out.calendars.begin(), out.calendars.end(),
                         [](const DesktopCalendar& a, const DesktopCalendar& b) {
                             // Equal accounts fall through to the names, so two "Personal"
                             // calendars never reach the tests below. Without that, each would
                             // sort before the other, which std::stable_sort does not allow.
                             if (a.account != b.account) {
                                 // The personal group first, the accounts after it.
                                 if (a.account == "Personal") return true;
                                 if (b.account == "Personal") return false;
                                 return a.account < b.account;
                             }
                             return a.name < b.name;
                         });
        return out;
    }

    // Collects the owners' addresses, then the components in the window, then each series whole,
    // then the zones they name, and joins all this into one VCALENDAR text. A failure on the way
    // leaves that text empty and says why in problem.
    DesktopRead read(const std::string& uid, std::int64_t start, std::int64_t end,
                     int timeout_s) override {
        DesktopRead out;
        ESourceRegistry* registry = registry_or(timeout_s, out.problem);
        if (!registry) return out;
        Ref<ESource> source(e_source_registry_ref_source(registry, uid.c_str()));
        if (!source || !e_source_has_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)) {
            // found false with an empty problem tells an unknown calendar from a service that did
            // not answer.
            out.problem.clear();
            return out;  // not found
        }
        out.found = true;
        // One deadline spans every call below, so a calendar with twenty series still has
        // timeout_s for all of them together. Waiting for the registry was timed separately.
        Deadline deadline(timeout_s);
        GError* error = nullptr;
        Ref<EClient> client(e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                      NO_WAIT_ONLINE, deadline.get(), &error));
        if (!client) {
            out.problem = message_of(error, "the calendar does not connect");
            return out;
        }
        auto* cal = E_CAL_CLIENT(client.get());

        std::vector<std::string> owners;
        gchar* email = nullptr;
        // No error is asked for: a backend without this property adds no owner, and the read goes
        // on.
        if (e_client_get_backend_property_sync(client.get(),
                                               E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &email,
                                               deadline.get(), nullptr))
            owners.push_back(text_of(email));
        g_free(email);
        if (e_source_has_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND)) {
            auto* webdav = static_cast<ESourceWebdav*>(
                e_source_get_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND));
            gchar* address = e_source_webdav_dup_email_address(webdav);
            owners.push_back(text_of(address));
            g_free(address);
        }
        Ref<ESource> parent = parent_of(registry, source.get());
        owners.push_back(account_address(parent.get()));
        // The three sources may name the same address, one with "mailto:" (7 characters) in front
        // and one without. The prefix goes before the comparison, so such a pair is kept once, at
        // its first place; empty ones are dropped.
        for (auto& o : owners) {
            if (o.rfind("mailto:", 0) == 0) o.erase(0, 7);
            if (!o.empty() &&
                std::find(out.owners.begin(), out.owners.end(), o) == out.owners.end())
                out.owners.push_back(o);
        }

        GSList* found = nullptr;
        std::string query = window_query(start, end);
        if (!e_cal_client_get_object_list_sync(cal, query.c_str(), &found, deadline.get(),
                                               &error)) {
            out.problem = message_of(error, "the calendar does not answer");
            return out;
        }
        // A series comes whole, with every override, wherever they moved its occurrences:
        // the reader decides which of them the window holds.
        std::vector<std::string> order;
        // by_uid sorts by UID, so order keeps the sequence in which the service first gave each
        // one, and the text below follows it.
        std::map<std::string, std::vector<std::string>> by_uid;
        std::set<std::string> series;
        for (GSList* l = found; l; l = l->next) {
            auto* c = static_cast<ICalComponent*>(l->data);
            std::string cuid = text_of(i_cal_component_get_uid(c));
            if (!by_uid.count(cuid)) order.push_back(cuid);
            by_uid[cuid].push_back(component_text(c));
            if (is_recurring(c)) series.insert(cuid);
        }
        e_client_util_free_object_slist(found);
        // A series is asked for again by its UID, and the answer replaces what the window query
        // found. Appending instead would give the components that are in both answers twice.
        for (const std::string& s : series) {
            GSList* parts = nullptr;
            if (!e_cal_client_get_objects_for_uid_sync(cal, s.c_str(), &parts, deadline.get(),
                                                       &error)) {
                // One series that fails ends the whole read, so the caller gets a problem and not
                // a calendar with meetings silently left out.
                out.problem = message_of(error, "the calendar does not answer");
                return out;
            }
            std::vector<std::string> texts;
            for (GSList* l = parts; l; l = l->next)
                texts.push_back(component_text(
                    e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data))));
            g_slist_free_full(parts, g_object_unref);
            // An empty answer keeps the components the window query gave.
            if (!texts.empty()) by_uid[s] = std::move(texts);
        }

        std::string events;
        // A set, so a zone named by fifty meetings is looked up and written once.
        std::set<std::string> tzids;
        for (const std::string& u : order)
            for (const std::string& text : by_uid[u]) {
                add_tzids(text, tzids);
                events += text;
            }
        std::string zones;
        for (const std::string& tzid : tzids) {
            ICalTimezone* zone = nullptr;  // the client's own
            if (!e_cal_client_get_timezone_sync(cal, tzid.c_str(), &zone, deadline.get(),
                                                nullptr) ||
                !zone)
                continue;  // the reader treats an unknown zone as a feed does
            // The component comes with a reference that is dropped here, while the zone itself
            // stays the client's and must not be released.
            if (ICalComponent* vtimezone = i_cal_timezone_get_component(zone)) {
                zones += component_text(vtimezone);
                g_object_unref(vtimezone);
            }
        }
        // The definitions of the zones stand before the events that refer to them. Both parts
        // bring their own line ends, so nothing is put between them.
        out.vcalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quorvel//Desktop//EN\r\n" +
                        zones + events + "END:VCALENDAR\r\n";
        return out;
    }

    std::shared_ptr<void> watch(const std::vector<std::string>& uids, std::int64_t start,
                                std::int64_t end, std::function<void()> changed) override;

  private:
    friend class Watch;

    // The process's one registry, made at the first call that reaches the service, on the
    // module's own thread. One it is: a second registry of the process hears of no change
    // while the first one's main context is not run, so this one's is, for ever.
    ESourceRegistry* registry_or(int timeout_s, std::string& problem) {
        std::call_once(m_started, [this] {
            m_context = g_main_context_new();
            std::thread([context = m_context] {
                // Objects made on this thread, the registry and the views among them, deliver
                // their signals through the thread's default context. It has to be pushed before
                // any of them is created.
                g_main_context_push_thread_default(context);
                GMainLoop* loop = g_main_loop_new(context, FALSE);
                g_main_loop_run(loop);
            }).detach();
        });
        // Held while the registry is made, so two first callers cannot make one each; the second
        // waits and gets the first one's. After a failure m_registry is still null, and the next
        // call tries again.
        std::lock_guard lock(m_mutex);
        if (m_registry) return m_registry;
        // The lambda may use this call's locals by reference because in_loop returns only once it
        // has run. The deadline starts when the module's thread gets to it.
        in_loop([&] {
            Deadline deadline(timeout_s);
            GError* error = nullptr;
            m_registry = e_source_registry_new_sync(deadline.get(), &error);
            if (!m_registry) problem = message_of(error, "no source registry");
        });
        return m_registry;
    }

    // Runs fn on the module's thread and waits for it.
    void in_loop(const std::function<void()>& fn) {
        // Already on the module's thread, as when `changed` calls read or drops its watch: waiting
        // for the loop here would wait for itself and never end.
        if (g_main_context_is_owner(m_context)) {
            fn();
            return;
        }
        // Lives on the waiting thread's stack, which holds good because that thread does not leave
        // before done is set.
        struct Call {
            const std::function<void()>* fn;
            std::mutex mutex;
            std::condition_variable done_cv;
            bool done = false;
        } call{&fn, {}, {}, false};
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->fn)();
                // done is set and notified under the lock. Otherwise the waiter could see done,
                // return and destroy the condition variable while notify_all is still using it.
                std::lock_guard lock(c->mutex);
                c->done = true;
                c->done_cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            &call);
        std::unique_lock lock(call.mutex);
        // The predicate covers a task that finished before the wait began, as its notify has
        // already passed.
        call.done_cv.wait(lock, [&] { return call.done; });
    }

    std::once_flag m_started;
    GMainContext* m_context = nullptr;
    std::mutex m_mutex;
    // Null until the first success, then never replaced or released here, so the plain pointers
    // lent to the callers and to each Watch stay good.
    ESourceRegistry* m_registry = nullptr;
};

// A watch: one view per calendar and the registry's signals, all on the module's thread;
// every report restarts a short timer, whose end calls `changed` once.
class Watch {
  public:
    // Connects and attaches in one task on the module's thread and returns when it is done. A uid
    // given twice is watched once, as m_uids is a set. A calendar that cannot be attached is
    // passed over, and a later signal about its source tries it again.
    Watch(Module& module, ESourceRegistry* registry, const std::vector<std::string>& uids,
          std::int64_t start, std::int64_t end, std::function<void()> changed)
        : m_module(module),
          m_registry(registry),
          m_uids(uids.begin(), uids.end()),
          m_query(window_query(start, end)),
          m_changed(std::move(changed)) {
        m_module.in_loop([this] {
            for (const char* signal : {"source-added", "source-removed", "source-changed",
                                       "source-enabled", "source-disabled"})
                g_signal_connect(m_registry, signal, G_CALLBACK(on_source), this);
            for (const std::string& uid : m_uids) attach(uid);
        });
    }
    // Once in_loop returns, no handler or timer can reach this object: they run on the same
    // thread, so one in progress has ended first. For that reason, a thread that drops the watch
    // must not hold a lock that `changed` waits for.
    ~Watch() {
        m_module.in_loop([this] {
            // The registry goes first, so no source signal can attach a view again while the rest
            // is taken down.
            g_signal_handlers_disconnect_by_data(m_registry, this);
            m_attached.clear();
            if (m_timer) {
                g_source_destroy(m_timer);
                g_source_unref(m_timer);
                m_timer = nullptr;
            }
        });
    }
    // The signal handlers, the timer and each Attached hold this object's plain address, so a copy
    // would not be known to any of them.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

  private:
    static constexpr guint QUIET_MS = 300;

    // One calendar under watch. It lives behind a unique_ptr because the signals are given its
    // address, which must not change. The view is declared after the client and so is released
    // before it.
    struct Attached {
        Ref<EClient> client;
        Ref<ECalClientView> view;
        bool complete = false;  // its first objects-added were the calendar as it stood
        Watch* watch = nullptr;
        ~Attached() {
            // attach may give up before there is a view; then only the client is left to release.
            if (!view) return;
            // Handlers are disconnected before the stop, so no late report arrives with a pointer
            // to this object.
            g_signal_handlers_disconnect_by_data(view.get(), this);
            e_cal_client_view_stop(view.get(), nullptr);
        }
    };

    void attach(const std::string& uid) {
        // Makes repeated calls harmless: each "source-changed" of a watched calendar ends here and
        // keeps the view it has.
        if (m_attached.count(uid)) return;
        Ref<ESource> source(e_source_registry_ref_source(m_registry, uid.c_str()));
        if (!source || !e_source_get_enabled(source.get())) return;
        auto a = std::make_unique<Attached>();
        a->watch = this;
        GError* error = nullptr;
        a->client.reset(e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                  NO_WAIT_ONLINE, nullptr, &error));
        if (!a->client) {
            if (error) g_error_free(error);
            return;
        }
        ECalClientView* view = nullptr;
        if (!e_cal_client_get_view_sync(E_CAL_CLIENT(a->client.get()), m_query.c_str(), &view,
                                        nullptr, &error)) {
            if (error) g_error_free(error);
            return;
        }
        a->view.reset(view);
        // Connected before the view starts, so neither its first objects nor its "complete" can
        // slip past.
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(on_objects), a.get());
        g_signal_connect(view, "complete", G_CALLBACK(on_complete), a.get());
        e_cal_client_view_start(view, &error);
        if (error) g_error_free(error);
        m_attached[uid] = std::move(a);
    }

    static void on_objects(ECalClientView*, gpointer, gpointer data) {
        auto* a = static_cast<Attached*>(data);
        // Until "complete", the view is only listing what the calendar already held, which is no
        // change.
        if (a->complete) a->watch->soon();
    }
    // What changed between the reading the watch follows and the view's start is told by
    // one more look once the view stands.
    static void on_complete(ECalClientView*, const GError*, gpointer data) {
        auto* a = static_cast<Attached*>(data);
        if (a->complete) return;
        a->complete = true;
        a->watch->soon();
    }
    static void on_source(ESourceRegistry*, ESource* source, gpointer data) {
        auto* self = static_cast<Watch*>(data);
        if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) return;
        std::string uid = text_of(e_source_get_uid(source));
        if (self->m_uids.count(uid)) {
            // A calendar that comes back (or is enabled again) is watched again; one that
            // went away is let go.
            Ref<ESource> now(e_source_registry_ref_source(self->m_registry, uid.c_str()));
            // The registry is asked anew instead of going by which signal came, as one handler
            // serves all five. A removed source is no longer found there, and a disabled one fails
            // the second test; both let the view go.
            if (now && e_source_get_enabled(now.get()))
                self->attach(uid);
            else
                self->m_attached.erase(uid);
        }
        // Runs for calendars outside m_uids too, so a newly added one is also reported.
        self->soon();
    }

    void soon() {
        // A timer still waiting is taken off the loop and our reference to it dropped before a new
        // one replaces it. Reports at 0, 100 and 250 ms so give one call, at about 550 ms; reports
        // that keep coming less than 300 ms apart put it off until they pause.
        if (m_timer) {
            g_source_destroy(m_timer);
            g_source_unref(m_timer);
        }
        m_timer = g_timeout_source_new(QUIET_MS);
        g_source_set_callback(
            m_timer,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Watch*>(data);
                // The pointer is released and cleared before m_changed runs, so a watch dropped
                // from inside it finds no timer to destroy again.
                g_source_unref(self->m_timer);
                self->m_timer = nullptr;
                self->m_changed();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // soon runs on the module's thread only, where the thread default is the context its loop
        // runs.
        g_source_attach(m_timer, g_main_context_get_thread_default());
    }

    Module& m_module;
    ESourceRegistry* m_registry;
    std::set<std::string> m_uids;
    std::string m_query;
    std::function<void()> m_changed;
    std::map<std::string, std::unique_ptr<Attached>> m_attached;
    GSource* m_timer = nullptr;  // the module's thread's
};

// Gives null when the registry cannot be had, and the reason is not passed on. The
// shared_ptr<void> still remembers the real type, so dropping the last copy runs ~Watch and ends
// the watching.
std::shared_ptr<void> Module::watch(const std::vector<std::string>& uids, std::int64_t start,
                                    std::int64_t end, std::function<void()> changed) {
    std::string problem;
    ESourceRegistry* registry = registry_or(WATCH_TIMEOUT_SECONDS, problem);
    if (!registry) return nullptr;
    return std::make_shared<Watch>(*this, registry, uids, start, end, std::move(changed));
}

}  // namespace

}  // namespace quorvel::calendar_data

// The unmangled name and the default visibility let the function be looked up by name in the built
// library. The module is made at the first call and belongs to the library, so the caller must not
// delete the pointer. No registry is made until a method needs it.
extern "C" __attribute__((visibility("default"))) quorvel::calendar_data::DesktopModule*
quorvel_eds_module() {
    static quorvel::calendar_data::Module module;
    return &module;
}
