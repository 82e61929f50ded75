# The desktop end-to-end test: the real binary, GIO for its side of the status bar, Cairo to
# read screenshots and renders, Xlib to play a system tray, and the app's own libraries to lay
# out the same state.
pkg_check_modules(QUORVEL_E2E REQUIRED IMPORTED_TARGET gio-2.0 cairo x11)
target_link_libraries(test_${unit} PRIVATE quorvel_app quorvel_platform_headless PkgConfig::QUORVEL_E2E)
add_dependencies(test_${unit} quorvel)
if(TARGET quorvel_platform_gtk)
  # The popover's colour is the desktop backend's.
  target_link_libraries(test_${unit} PRIVATE quorvel_platform_gtk)
  target_compile_definitions(test_${unit} PRIVATE QUORVEL_E2E_DESKTOP=1)
  # The accessible tree's own test reads it through ATK, on a view surface of its own.
  pkg_check_modules(QUORVEL_E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  target_link_libraries(test_${unit} PRIVATE PkgConfig::QUORVEL_E2E_GTK)
endif()
# The screen reader's walk is a Python script beside the test.
target_compile_definitions(test_${unit} PRIVATE QUORVEL_E2E_DIR="${CMAKE_CURRENT_LIST_DIR}")
