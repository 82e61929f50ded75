target_link_libraries(test_${unit} PRIVATE quorvel_calendars)
# The loopback fakes serve with cpp-httplib.
target_link_libraries(quorvel_test_fakes PUBLIC PkgConfig::HTTPLIB)
# The command-line tests run the quorvel binary.
add_dependencies(test_${unit} quorvel)
