#pragma once
#include <string_view>

namespace quorvel::calendar_data {

// The IANA zone of a Windows time-zone name as Outlook and Exchange write TZIDs
// ("W. Europe Standard Time" -> "Europe/Berlin"), after CLDR's windowsZones (territory 001).
// Nullptr when the name is not one.
const char* iana_from_windows(std::string_view windows_name);

}  // namespace quorvel::calendar_data
