# These tests reach into the desktop backend's own GTK-facing pieces (no display needed).
pkg_check_modules(QUORVEL_GTK_TEST REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(test_${unit} PRIVATE PkgConfig::QUORVEL_GTK_TEST)
# The tray icon is tinted in the theme's colours.
target_link_libraries(test_${unit} PRIVATE quorvel_theme)
