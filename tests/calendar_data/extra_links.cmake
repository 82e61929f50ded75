target_link_libraries(test_${unit} PRIVATE PkgConfig::ICAL)
