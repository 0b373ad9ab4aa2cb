# Real-runtime tier: the check program against whatever WebView2 runtime this machine has, and its
# tests against the test-double runtime. Included from tests/windows_tests.cmake, after e2e.cmake.
set(real_runtime_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(real_runtime_check ${real_runtime_dir}/real_runtime_check.cpp)
target_link_libraries(real_runtime_check PRIVATE larkon_windows real_runtime_report)

# Skipped (exit status 77) where no runtime is installed; LARKON_REAL_RUNTIME_REQUIRED=1 in the
# environment makes that a failure instead.
if(CMAKE_CROSSCOMPILING)
  # Under Wine there is never a runtime: the check must skip for that reason, not pass or fail. A
  # prefix of its own, because the end-to-end tests register the double as an Evergreen runtime in
  # theirs while they run.
  set(real_runtime_wine ${CMAKE_SOURCE_DIR}/cmake/wine-run null ${CMAKE_BINARY_DIR}/wine/real-runtime)
  add_test(NAME real_runtime.check COMMAND ${real_runtime_wine} $<TARGET_FILE:real_runtime_check>)
  string(REPLACE ";" "|" real_runtime_emulator "${real_runtime_wine}")
  add_test(NAME real_runtime.skips_without_runtime
           COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${real_runtime_emulator}"
                   -DCHECK=$<TARGET_FILE:real_runtime_check> -P ${real_runtime_dir}/expect_skip.cmake)
  set_tests_properties(real_runtime.skips_without_runtime PROPERTIES TIMEOUT 180)
else()
  add_test(NAME real_runtime.check COMMAND real_runtime_check)
endif()
set_tests_properties(real_runtime.check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# The check with the test double as its WebView2Loader.dll: scripted reports, navigations and
# failures, so that its verdicts and its deadline are tested wherever the tests run.
add_executable(real_runtime_tests ${real_runtime_dir}/check_with_double_test.cpp)
target_link_libraries(real_runtime_tests PRIVATE e2e_harness real_runtime_report windows_test_main)
add_dependencies(real_runtime_tests real_runtime_check webview2_double)
add_windows_tests(real_runtime_tests real_runtime)
