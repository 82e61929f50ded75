/*
 * Tells whether an address is the user's, by looking up its folded form. The lookup uses the
 * calling thread's scope if one is open, else the process-wide named set. my_addresses_for gathers
 * the wider set for a list of calendars; a scope holds only a pointer to its set, so that set must
 * outlive it.
 */
#include "calendar_data/my_addresses.h"

#include <mutex>

#include "google_auth/token_store.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

std::string folded(std::string_view address) {
    std::string a = support::to_lower_ascii(support::trim(address));
    if (a.rfind("mailto:", 0) == 0) a.erase(0, 7);
    return a;
}

// Guards the pointer alone: a published set is replaced whole, not altered, so a reader keeps the
// one it took.
std::mutex named_mutex;
std::shared_ptr<const std::set<std::string>> named =
    std::make_shared<const std::set<std::string>>();

std::shared_ptr<const std::set<std::string>> named_now() {
    std::lock_guard lock(named_mutex);
    return named;
}

thread_local const std::set<std::string>* scope_addresses = nullptr;

}  // namespace

void set_my_addresses(const std::vector<std::string>& addresses) {
    auto kept = std::make_shared<std::set<std::string>>();
    for (const auto& a : addresses)
        if (std::string f = folded(a); !f.empty()) kept->insert(std::move(f));
    std::lock_guard lock(named_mutex);
    named = std::move(kept);
}

std::set<std::string> my_addresses_for(const calendars::CalendarList& calendars) {
    std::set<std::string> out = *named_now();
    for (const auto& c : calendars) {
        // A feed address that names no owner describes one as a word, no address.
        if (c.has("url"))
            if (std::string owner = folded(calendars::describe(c.url()).owner);
                owner.find('@') != std::string::npos)
                out.insert(owner);
        if (c.has("account"))
            if (std::string account = folded(c.account()); !account.empty()) out.insert(account);
    }
    try {
        for (const auto& account : google_auth::accounts())
            if (std::string a = folded(account); !a.empty()) out.insert(a);
    } catch (...) {
        // An unreadable token file names no account; the refresh reports it where it matters.
    }
    return out;
}

// Keeps the scope it replaces, so nested scopes must end in reverse order on their own thread.
MyAddressesScope::MyAddressesScope(const std::set<std::string>& addresses)
    : m_outer(scope_addresses) {
    scope_addresses = &addresses;
}

MyAddressesScope::~MyAddressesScope() {
    scope_addresses = m_outer;
}

bool is_my_address(std::string_view address) {
    std::string a = folded(address);
    if (a.empty()) return false;
    // A scope replaces the named set, and its entries must already be folded: only the address
    // asked about is folded here.
    if (scope_addresses) return scope_addresses->count(a) > 0;
    return named_now()->count(a) > 0;
}

}  // namespace quorvel::calendar_data
