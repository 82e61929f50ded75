target_link_libraries(test_${unit} PRIVATE quorvel_calendars)
# The accounts verbs are tested on the quorvel binary.
add_dependencies(test_${unit} quorvel)
