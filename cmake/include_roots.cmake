# Each unit's headers are reached through an include folder of its own in the build tree,
# holding one link named after the unit: build/.../include/views/views -> src/views. The unit's
# target carries that folder as a public include directory, so "views/state.h" resolves for a
# target that links quorvel_views and for no other; src/ itself is on nobody's include path.
# The platform's backends live inside src/platform, so the platform's folder links its own
# headers one by one, and each backend's folder holds platform/<backend> alone.
set(QUORVEL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)
get_filename_component(QUORVEL_SOURCE_UNITS ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)

function(quorvel_link_once original link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL original)
      return()
    endif()
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()

# The include folder of one unit (a folder name of QUORVEL_UNITS, platform_headless,
# platform_gtk or cli), made on first use, in `out`.
function(quorvel_include_root unit out)
  set(root ${QUORVEL_INCLUDE_ROOTS}/${unit})
  set(${out} ${root} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY quorvel_include_roots_made)
  if(unit IN_LIST made)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY quorvel_include_roots_made ${unit})
  set(src ${QUORVEL_SOURCE_UNITS})
  if(unit MATCHES "^platform_(headless|gtk)$")
    quorvel_link_once(${src}/platform/${CMAKE_MATCH_1} ${root}/platform/${CMAKE_MATCH_1})
  elseif(unit STREQUAL "platform")
    # Made afresh: a header added or removed since the last run is seen (the glob reruns the
    # configuration when the folder's headers change).
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${src}/platform ${src}/platform/*.h)
    file(REMOVE_RECURSE ${root})
    foreach(header ${headers})
      quorvel_link_once(${src}/platform/${header} ${root}/platform/${header})
    endforeach()
  else()
    quorvel_link_once(${src}/${unit} ${root}/${unit})
  endif()
endfunction()

# The unit's own headers, for it and for every target that links it.
function(quorvel_unit_includes unit)
  quorvel_include_root(${unit} root)
  target_include_directories(quorvel_${unit} PUBLIC ${root})
endfunction()
