# Windows test tiers: under Wine through cmake/wine-run (see CMAKE_CROSSCOMPILING_EMULATOR) when
# cross-compiled, directly on Windows (presets windows-native and msvc).

# gtest's main for Windows test programs (wmain, so that arguments arrive as UTF-16).
add_library(windows_test_main STATIC unit/windows_test_main.cpp)
target_link_libraries(windows_test_main PUBLIC gtest)
larkon_wmain_entry(windows_test_main INTERFACE)

# Optional arguments: a TEST_FILTER, a TIMEOUT other than 120 s and PROPERTIES beyond it.
function(add_windows_tests target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 extra "" "TEST_FILTER;TIMEOUT" "PROPERTIES")
  if(extra_TEST_FILTER)
    set(filter TEST_FILTER "${extra_TEST_FILTER}")
  endif()
  if(NOT extra_TIMEOUT)
    set(extra_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 120 ${filter}
                       PROPERTIES TIMEOUT ${extra_TIMEOUT} ${extra_PROPERTIES})
endfunction()

add_executable(windows_unit_tests ${portable_tests}
  unit/built_in_loader_test.cpp
  unit/environment_options_test.cpp
  unit/file_system_test.cpp
  unit/main_window_test.cpp
  unit/system_error_text_test.cpp
)
target_link_libraries(windows_unit_tests PRIVATE larkon_windows real_runtime_report windows_test_main)
foreach(helper file_holder file_renamer)
  add_executable(${helper} unit/${helper}.cpp)
  larkon_wmain_entry(${helper} PRIVATE)
  add_dependencies(windows_unit_tests ${helper})
endforeach()
# Suites whose names end in "OnWindows" check what Wine cannot show: they run on Windows only.
# RealFilesWithLinuxLinks needs links made on the Linux side: it runs under Wine only, on a fixture
# made afresh before it (given as a Windows path with forward slashes, on Wine's drive Z:, which is
# the Linux root).
if(CMAKE_CROSSCOMPILING)
  add_windows_tests(windows_unit_tests windows TEST_FILTER "-*OnWindows.*:RealFilesWithLinuxLinks.*:${reader_tests}")
  set(linux_links ${CMAKE_BINARY_DIR}/wine/linux-links)
  add_test(NAME windows.linux_links_fixture
           COMMAND ${CMAKE_COMMAND} -D FIXTURE=${linux_links}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/unit/linux_links_fixture.cmake)
  set_tests_properties(windows.linux_links_fixture PROPERTIES FIXTURES_SETUP linux_links)
  add_windows_tests(windows_unit_tests windows TEST_FILTER "RealFilesWithLinuxLinks.*"
                    PROPERTIES FIXTURES_REQUIRED linux_links ENVIRONMENT "LARKON_LINUX_LINKS=Z:${linux_links}")
else()
  add_windows_tests(windows_unit_tests windows TEST_FILTER "-RealFilesWithLinuxLinks.*:${reader_tests}")
endif()
# Each under Wine pays for a start of its own.
add_windows_tests(windows_unit_tests windows TEST_FILTER "${reader_tests}" TIMEOUT 20)

# Stand-ins for a WebView2 runtime's EmbeddedBrowserWebView.dll, copied next to the tests: one
# with the runtime's internal entry point, one without it.
foreach(variant fake_embedded_browser fake_embedded_browser_without_entry)
  add_library(${variant} SHARED unit/fake_embedded_browser.cpp)
  target_include_directories(${variant} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${variant} PROPERTIES PREFIX "")
  add_dependencies(windows_unit_tests ${variant})
endforeach()
target_compile_definitions(fake_embedded_browser_without_entry PRIVATE FAKE_EMBEDDED_BROWSER_WITHOUT_ENTRY)

# Geometry needs a screen of 1920 x 1080: Xvfb with a Wine virtual desktop of that size (so only
# under Wine; a Windows machine has the screen it has).
if(CMAKE_CROSSCOMPILING)
  add_executable(window_geometry_tests unit/window_geometry_test.cpp)
  target_link_libraries(window_geometry_tests PRIVATE larkon_windows windows_test_main)
  add_executable(desktop_keeper WIN32 unit/desktop_keeper.cpp)
  larkon_wmain_entry(desktop_keeper PRIVATE)
  add_dependencies(window_geometry_tests desktop_keeper)
  add_test(NAME window.geometry
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run desktop ${CMAKE_BINARY_DIR}/wine
                   $<TARGET_FILE:window_geometry_tests>)
  set_tests_properties(window.geometry PROPERTIES TIMEOUT 180
                       ENVIRONMENT "LARKON_DESKTOP_KEEPER=$<TARGET_FILE:desktop_keeper>")
endif()

include(${CMAKE_CURRENT_SOURCE_DIR}/image/image_tests.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/real_runtime/real_runtime.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/package/package_tests.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/engine/engine.cmake)
