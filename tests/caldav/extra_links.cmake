# The CalDAV tests: the reader unit, and the program for the scenarios run through it.
target_link_libraries(test_${unit} PRIVATE quorvel_calendar_data PkgConfig::ICAL)
add_dependencies(test_${unit} quorvel)
