target_link_libraries(test_${unit} PRIVATE quorvel_platform_headless)
target_link_libraries(test_${unit} PRIVATE PkgConfig::GIO)
