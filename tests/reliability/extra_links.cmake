find_package(ZLIB REQUIRED)
target_link_libraries(test_${unit} PRIVATE quorvel_app quorvel_platform_headless quorvel_calendar_data
  quorvel_google_auth quorvel_updater quorvel_calendars PkgConfig::HTTPLIB ZLIB::ZLIB)
