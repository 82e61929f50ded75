# Compiles one probe file twice, with the include folders of a target that may include what it
# includes (where it must compile) and of one that may not (where the compiler must say that
# the header is not found, and fail for no other reason):
#   cmake -DCOMPILER=<c++> -DDIRS=<file setting allowed_dirs, refused_dirs and implicit_dirs>
#         -DPROBE=<file> -DHEADER=<the include the refused side must miss> -P probe_include.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var COMPILER DIRS PROBE HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "usage: cmake -DCOMPILER=... -DDIRS=... -DPROBE=... -DHEADER=... -P probe_include.cmake")
  endif()
endforeach()
include(${DIRS})

function(compile_probe dirs rc_out text_out)
  set(args -std=c++20 -fsyntax-only)
  foreach(dir ${dirs})
    # The compiler's own folders stay where it searches them (-I would put them first).
    if(NOT dir IN_LIST implicit_dirs)
      list(APPEND args -I${dir})
    endif()
  endforeach()
  execute_process(COMMAND ${COMPILER} ${args} ${PROBE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${rc_out} ${rc} PARENT_SCOPE)
  set(${text_out} "${text}" PARENT_SCOPE)
endfunction()

compile_probe("${allowed_dirs}" rc text)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The probe does not compile even where ${HEADER} may be included:\n${text}")
endif()

compile_probe("${refused_dirs}" rc text)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(rc EQUAL 0)
  message(FATAL_ERROR "${PROBE} compiles with the include folders of a unit that may not include ${HEADER}")
endif()
# GCC: "x.h: No such file or directory"; clang: "'x.h' file not found".
if(NOT text MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
  message(FATAL_ERROR "The probe failed to compile, but not for want of ${HEADER}:\n${text}")
endif()
message(STATUS "${HEADER} is out of reach, as it should be:\n${text}")
