target_link_libraries(test_${unit} PRIVATE quorvel_updater)
