# Precompiled headers shared between targets. A header is compiled once by a "donor" target
# and reused by every target of the same kind (REUSE_FROM); that needs the same compiler
# flags everywhere, which quorvel_target() gives. A header that does not fit (other flags)
# is refused with -Winvalid-pch, an error under -Werror, never silently slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(pch_default ON)
else()
  set(pch_default OFF)
endif()
option(QUORVEL_PRECOMPILED_HEADERS "Precompile the heavy library headers (GCC)" ${pch_default})

set(QUORVEL_PCH_STD <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)

# A donor is an object library of one empty file that carries the header and the flags.
function(quorvel_pch_donor name)
  cmake_parse_arguments(arg "" "" "HEADERS;LINKS" ${ARGN})
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Carries the precompiled header ${name}.\n")
  endif()
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
  quorvel_target(${name})
endfunction()

# Every unit library and the command line take the standard library and nlohmann/json; the
# GTK backend and the command line add their own heavy header on top.
function(quorvel_use_core_pch)
  if(NOT QUORVEL_PRECOMPILED_HEADERS)
    return()
  endif()
  quorvel_pch_donor(quorvel_pch_core HEADERS ${QUORVEL_PCH_STD} <nlohmann/json.hpp>
                    LINKS nlohmann_json::nlohmann_json)
  # The app module's units are compiled for a shared object: their header is compiled so too.
  quorvel_pch_donor(quorvel_pch_app HEADERS ${QUORVEL_PCH_STD} <nlohmann/json.hpp>
                    LINKS nlohmann_json::nlohmann_json)
  quorvel_app_side(quorvel_pch_app)
  foreach(unit ${QUORVEL_UNITS} platform_headless)
    if(NOT TARGET quorvel_${unit})
      continue()
    endif()
    if(unit IN_LIST QUORVEL_APP_UNITS)
      target_precompile_headers(quorvel_${unit} REUSE_FROM quorvel_pch_app)
    else()
      target_precompile_headers(quorvel_${unit} REUSE_FROM quorvel_pch_core)
    endif()
  endforeach()
  if(TARGET quorvel_platform_gtk)
    target_precompile_headers(quorvel_platform_gtk PRIVATE ${QUORVEL_PCH_STD} <nlohmann/json.hpp> <gtk/gtk.h>)
  endif()
  target_precompile_headers(quorvel PRIVATE ${QUORVEL_PCH_STD} <nlohmann/json.hpp> <CLI/CLI.hpp>)
  target_precompile_headers(quorvel_app_module PRIVATE ${QUORVEL_PCH_STD} <nlohmann/json.hpp> <CLI/CLI.hpp>)
endfunction()

# The test programs: GoogleTest, GoogleMock and the loopback servers' cpp-httplib on top.
function(quorvel_use_test_pch)
  if(NOT QUORVEL_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET quorvel_pch_test)
    quorvel_pch_donor(quorvel_pch_test
      HEADERS ${QUORVEL_PCH_STD} <nlohmann/json.hpp> <gtest/gtest.h> <gmock/gmock.h> <httplib.h>
      LINKS nlohmann_json::nlohmann_json GTest::gtest GTest::gmock PkgConfig::HTTPLIB)
    set(test_targets quorvel_pch_test ${ARGN})
  else()
    set(test_targets ${ARGN})
  endif()
  foreach(t ${test_targets})
    if(NOT t STREQUAL "quorvel_pch_test")
      target_precompile_headers(${t} REUSE_FROM quorvel_pch_test)
    endif()
    # One more of GCC 12's false positives inside std::string (see quorvel_target), seen in
    # the test helpers once the header is precompiled.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${t} PRIVATE -Wno-stringop-overread)
    endif()
  endforeach()
endfunction()
