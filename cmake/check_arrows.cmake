# Every unit includes only its own headers and those of the units it may depend on: the arrows
# of the design (cmake/arrows.cmake), pointing one way, downward. CTest runs it over src/:
#   cmake -DSRC=<folder of the units> -P check_arrows.cmake
# The units' targets link the same arrows, checked when the build is configured, so an include
# against them fails to compile as well; this check names the file and the line.
if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<folder of the units> -P check_arrows.cmake")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/arrows.cmake)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(failures "")
list(LENGTH files count)
foreach(file ${files})
  quorvel_unit_of(${file} unit)
  if(NOT DEFINED allowed_${unit})
    list(APPEND failures "${file}: the unit ${unit} has no place among the arrows")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line ${lines})
    string(REGEX MATCH "\"([^\"]+)\"" quoted "${line}")
    quorvel_unit_of("${CMAKE_MATCH_1}" included)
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
