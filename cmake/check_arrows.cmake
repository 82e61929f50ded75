# Every unit includes only its own headers and those of the units it may depend on: the arrows
# of the design, pointing one way, downward. CTest runs it over src/:
#   cmake -DSRC=<folder of the units> -P check_arrows.cmake
# The units' targets link the same arrows (an include against them fails to build as well);
# this check names the file and the line.
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<folder of the units> -P check_arrows.cmake")
endif()

set(allowed_support "")
set(allowed_platform support)
set(allowed_platform_headless platform support)
set(allowed_platform_gtk platform support)
set(allowed_calendars support)
set(allowed_google_auth support)
set(allowed_calendar_data calendars google_auth support)
set(allowed_updater support)
set(allowed_preferences support)
set(allowed_reminders calendar_data calendars preferences support)
set(allowed_theme platform support)
set(allowed_ui theme platform support)
# The views show the state: meetings, calendars, an account's calendars, an update.
set(allowed_views ui theme platform calendar_data calendars google_auth updater preferences
    support)
set(allowed_app views ui theme platform calendar_data calendars google_auth updater preferences
    reminders support)
# Only the command line chooses a backend.
set(allowed_cli app views ui theme platform platform_headless platform_gtk calendar_data
    calendars google_auth updater preferences reminders support)

# The unit a path under src/ (or an include's path) belongs to: its first folder, with the
# platform's backends counted apart.
function(unit_of path out)
  string(REGEX MATCH "^[a-z_]+" unit "${path}")
  if(path MATCHES "^platform/(headless|gtk)/")
    set(unit platform_${CMAKE_MATCH_1})
  endif()
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(failures "")
list(LENGTH files count)
foreach(file ${files})
  unit_of(${file} unit)
  if(NOT DEFINED allowed_${unit})
    list(APPEND failures "${file}: the unit ${unit} has no place among the arrows")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line ${lines})
    string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
    unit_of("${CMAKE_MATCH_1}" included)
    if(included STREQUAL unit)
      continue()
    endif()
    list(FIND allowed_${unit} ${included} at)
    if(at EQUAL -1)
      string(STRIP "${line}" line)
      list(APPEND failures "${file}: ${unit} includes ${included} (${line})")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes against the arrows:\n  ${text}")
endif()
message(STATUS "${count} files include along the arrows")
