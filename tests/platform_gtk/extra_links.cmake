# These tests reach into the desktop backend's own GTK-facing pieces (no display needed).
pkg_check_modules(QUORVEL_GTK_TEST REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(test_${unit} PRIVATE PkgConfig::QUORVEL_GTK_TEST)
# The tray icon is tinted in the theme's colours.
target_link_libraries(test_${unit} PRIVATE quorvel_theme)
# The bus tests play the bar's side with the end-to-end test's watcher.
target_sources(test_${unit} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../e2e/status_watcher.cpp)
target_sources(test_${unit} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../e2e/fake_portal.cpp)
