# The desktop calendars' end-to-end test: the real binary with its modules, and the helper
# that makes calendars through the Evolution Data Server's own API.
add_dependencies(test_${unit} quorvel)
target_compile_definitions(test_${unit} PRIVATE
  QUORVEL_EDS_HELPER="${CMAKE_CURRENT_SOURCE_DIR}/desktop_calendars/eds_calendar.py")
