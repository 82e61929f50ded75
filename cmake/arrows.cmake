# The arrows of the design: for each unit, the units whose headers it may include. They point
# one way, downward. Two things hold them:
#   - the build: each unit's target reaches exactly these units' headers, through its links
#     (each unit's include folder travels with its target, see cmake/include_roots.cmake), and
#     quorvel_check_arrow_links() refuses at configure time a target that reaches more or less;
#   - the `arrows` test (cmake/check_arrows.cmake), which reads every include under src/ and
#     names the file and line of one against them.
set(allowed_support "")
set(allowed_platform support)
set(allowed_platform_headless platform support)
set(allowed_platform_gtk platform support)
set(allowed_calendars support)
set(allowed_google_auth support)
set(allowed_calendar_data calendars google_auth support)
set(allowed_updater support)
set(allowed_preferences support)
set(allowed_reminders calendar_data calendars support)
set(allowed_theme platform support)
set(allowed_ui theme platform support)
# The views show the state: meetings, calendars, an account's calendars, an update, the
# preferences' rows.
set(allowed_views ui theme platform calendar_data calendars google_auth updater preferences
    support)
set(allowed_app views ui theme platform calendar_data calendars google_auth updater preferences
    reminders support)
# The command line: the program and quorvel-app.so together. It chooses the backend: the
# headless one directly, the desktop one by loading quorvel-desktop.so (platform/desktop_module.h).
set(allowed_cli app views ui theme platform platform_headless calendar_data calendars
    google_auth updater preferences reminders support)

# The unit a path under src/ (or an include's path) belongs to: its first folder, with the
# platform's backends counted apart.
function(quorvel_unit_of path out)
  string(REGEX MATCH "^[a-z_]+" unit "${path}")
  if(path MATCHES "^platform/(headless|gtk)/")
    set(unit platform_${CMAKE_MATCH_1})
  endif()
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

# What follows reads the targets: only in a configured project, not in the test's script mode.
if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# The units whose include folders one include directory gives (none, or one), in `out`; a
# folder of the sources themselves is refused: it would let every unit reach every header.
function(quorvel_units_of_dirs dirs who out)
  set(units "")
  foreach(dir ${dirs})
    cmake_path(IS_PREFIX QUORVEL_INCLUDE_ROOTS "${dir}" NORMALIZE in_roots)
    cmake_path(IS_PREFIX QUORVEL_SOURCE_UNITS "${dir}" NORMALIZE in_sources)
    if(in_roots)
      cmake_path(GET dir FILENAME unit)
      list(APPEND units ${unit})
    elseif(in_sources)
      message(FATAL_ERROR "${who} puts ${dir} on the include path: a unit's headers come only "
                          "with its target (cmake/include_roots.cmake)")
    endif()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# The units a linked target passes on: its public include folders and, through its public
# links, theirs. Gathered in the global property quorvel_reach.
function(quorvel_reach_through target)
  get_property(seen GLOBAL PROPERTY quorvel_reach_seen)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY quorvel_reach_seen ${target})
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(dirs)
    quorvel_units_of_dirs("${dirs}" ${target} units)
    set_property(GLOBAL APPEND PROPERTY quorvel_reach ${units})
  endif()
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(links)
    foreach(link ${links})
      # $<LINK_ONLY:x> (a static library's private link) brings no headers.
      if(TARGET "${link}")
        quorvel_reach_through(${link})
      endif()
    endforeach()
  endif()
endfunction()

# The units other than `self` whose headers the targets reach, sorted, in `out`.
function(quorvel_reach self out)
  set_property(GLOBAL PROPERTY quorvel_reach "")
  set_property(GLOBAL PROPERTY quorvel_reach_seen "")
  foreach(target ${ARGN})
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    if(dirs)
      quorvel_units_of_dirs("${dirs}" ${target} units)
      set_property(GLOBAL APPEND PROPERTY quorvel_reach ${units})
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      foreach(link ${links})
        if(TARGET "${link}")
          quorvel_reach_through(${link})
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(reach GLOBAL PROPERTY quorvel_reach)
  list(REMOVE_DUPLICATES reach)
  list(REMOVE_ITEM reach ${self})
  list(SORT reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Each unit's targets reach exactly the units its arrows name: a link beyond them would let a
# wrong include compile, and an arrow without its link would be a promise the build breaks.
function(quorvel_check_arrow_links)
  set(failures "")
  foreach(unit ${QUORVEL_UNITS} platform_headless platform_gtk cli)
    if(unit STREQUAL "cli")
      # The command line is two targets: the program and quorvel-app.so.
      set(targets quorvel quorvel_app_module)
    else()
      set(targets quorvel_${unit})
    endif()
    list(GET targets 0 first)
    if(NOT TARGET ${first})
      continue()  # a backend this build leaves out
    endif()
    if(NOT DEFINED allowed_${unit})
      list(APPEND failures "the unit ${unit} has no place among the arrows")
      continue()
    endif()
    quorvel_reach(${unit} reach ${targets})
    set(allowed ${allowed_${unit}})
    list(SORT allowed)
    foreach(u ${reach})
      if(NOT u IN_LIST allowed)
        list(APPEND failures "${unit} reaches the headers of ${u}, which its arrows do not name")
      endif()
    endforeach()
    foreach(u ${allowed})
      if(NOT u IN_LIST reach)
        list(APPEND failures "${unit}'s arrows name ${u}, but its target does not link it")
      endif()
    endforeach()
  endforeach()
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The targets' links and the arrows (cmake/arrows.cmake) differ:\n  ${text}")
  endif()
endfunction()
