# The CalDAV tests: the reader unit, the app for the add view's flow (on the headless
# backend), and the program for the scenarios run through it.
target_link_libraries(test_${unit} PRIVATE quorvel_calendar_data quorvel_app quorvel_platform_headless
  PkgConfig::ICAL PkgConfig::HTTPLIB)
add_dependencies(test_${unit} quorvel)
