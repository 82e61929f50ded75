#pragma once
// The user's own e-mail addresses, by which a meeting the user declined is known in any feed.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calendars/calendars.h"

namespace quorvel::calendar_data {

// The addresses the user named (the my_addresses preference), for every read in this process
// from now on; compared without case and blanks.
void set_my_addresses(const std::vector<std::string>& addresses);

// The addresses that are the user's while `calendars` is read: those named, the owners that
// its feed addresses reveal, its Google calendars' accounts and the signed-in accounts.
std::set<std::string> my_addresses_for(const calendars::CalendarList& calendars);

// Makes `addresses` the user's for the reads of the calling thread while it lives.
class MyAddressesScope {
  public:
    explicit MyAddressesScope(const std::set<std::string>& addresses);
    ~MyAddressesScope();
    MyAddressesScope(const MyAddressesScope&) = delete;
    MyAddressesScope& operator=(const MyAddressesScope&) = delete;

  private:
    const std::set<std::string>* m_outer;
};

// Whether an address (as an ATTENDEE or an API attendee gives it) is the user's: one of the
// scope's on a thread in one, else one of those named.
bool is_my_address(std::string_view address);

}  // namespace quorvel::calendar_data
