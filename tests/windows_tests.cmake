# Windows test tiers, run under Wine through cmake/wine-run (see CMAKE_CROSSCOMPILING_EMULATOR).

# gtest's main for Windows test programs (wmain, so that arguments arrive as UTF-16).
add_library(windows_test_main STATIC unit/windows_test_main.cpp)
target_link_libraries(windows_test_main PUBLIC gtest)
target_link_options(windows_test_main INTERFACE -municode)

function(add_windows_tests target prefix)
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 120)
endfunction()

add_executable(windows_unit_tests ${portable_tests}
  unit/file_system_test.cpp
  unit/main_window_test.cpp
  unit/system_error_text_test.cpp
)
target_link_libraries(windows_unit_tests PRIVATE larkon_windows windows_test_main)
add_windows_tests(windows_unit_tests windows)

include(${CMAKE_CURRENT_SOURCE_DIR}/image/image_tests.cmake OPTIONAL)
include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e.cmake OPTIONAL)
