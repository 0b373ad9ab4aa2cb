# End-to-end tier: the real LarkonHelper.exe under Wine, with a test-double WebView2 runtime.
# Included from tests/windows_tests.cmake (Windows builds only).
set(e2e_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

# The double's scenario parser and call log; also linked into the tests (parser tests, quoting).
add_library(webview2_double_scenario STATIC ${e2e_dir}/double/scenario_log.cpp)
target_include_directories(webview2_double_scenario PUBLIC ${e2e_dir})
target_link_libraries(webview2_double_scenario PUBLIC larkon_portable)

# The test-double runtime; installed as WebView2Loader.dll or as an Evergreen runtime's
# EmbeddedBrowserWebView.dll. The .def file keeps the export names plain.
add_library(webview2_double SHARED
  ${e2e_dir}/double/com_object.cpp
  ${e2e_dir}/double/controller.cpp
  ${e2e_dir}/double/double_state.cpp
  ${e2e_dir}/double/environment.cpp
  ${e2e_dir}/double/environment_options.cpp
  ${e2e_dir}/double/event_args.cpp
  ${e2e_dir}/double/event_queue.cpp
  ${e2e_dir}/double/exports.cpp
  ${e2e_dir}/double/settings.cpp
  ${e2e_dir}/double/web_view.cpp
  ${e2e_dir}/double/webview2_double.def
)
set_target_properties(webview2_double PROPERTIES PREFIX "" OUTPUT_NAME webview2_double)
target_link_libraries(webview2_double PRIVATE webview2_double_scenario ole32 user32)
# Stripped, like the program and like Microsoft's loader: under Wine its symbol table alone made
# loading it take a third longer, which the start-up benchmark counted as the program's.
if(NOT MSVC)
  target_link_options(webview2_double PRIVATE -s)
endif()

# Stands in for rundll32.exe on PATH: reports how it was started.
add_executable(fake_rundll32 WIN32 ${e2e_dir}/fake_rundll32/fake_rundll32.cpp)
target_link_libraries(fake_rundll32 PRIVATE larkon_portable)
larkon_wmain_entry(fake_rundll32 PRIVATE)

# Loaded into a run's programs by a hook (RunOptions::refuseProgramWindow): the program's window
# cannot be created.
add_library(e2e_window_refuser SHARED ${e2e_dir}/window_refuser/window_refuser.cpp)
set_target_properties(e2e_window_refuser PROPERTIES PREFIX "")
target_link_libraries(e2e_window_refuser PRIVATE user32)

# Small programs that validate the harness and the double without the real program.
add_executable(e2e_probe WIN32 ${e2e_dir}/probe/e2e_probe.cpp)
target_link_libraries(e2e_probe PRIVATE larkon_portable)
target_include_directories(e2e_probe PRIVATE ${e2e_dir})
larkon_wmain_entry(e2e_probe PRIVATE)
add_executable(e2e_double_client WIN32 ${e2e_dir}/probe/double_client.cpp)
target_include_directories(e2e_double_client PRIVATE ${e2e_dir} ${CMAKE_SOURCE_DIR})
target_link_libraries(e2e_double_client PRIVATE ole32 user32)
larkon_wmain_entry(e2e_double_client PRIVATE)

# The harness for GoogleTest programs that drive the program under Wine.
add_library(e2e_harness STATIC
  ${e2e_dir}/harness/files.cpp
  ${e2e_dir}/harness/install.cpp
  ${e2e_dir}/harness/run.cpp
  ${e2e_dir}/harness/windows.cpp
  ${e2e_dir}/harness/text.cpp
)
target_include_directories(e2e_harness PUBLIC ${e2e_dir})
target_link_libraries(e2e_harness PUBLIC larkon_windows webview2_double_scenario gtest advapi32 user32)

# Every *_test.cpp here belongs to e2e_tests, so new scenario tests need no change in this file.
file(GLOB e2e_test_sources CONFIGURE_DEPENDS ${e2e_dir}/*_test.cpp)
add_executable(e2e_tests ${e2e_test_sources})
target_link_libraries(e2e_tests PRIVATE e2e_harness windows_test_main)
add_dependencies(e2e_tests LarkonHelper webview2_double fake_rundll32 e2e_probe e2e_double_client
                 e2e_window_refuser)
# Wine gives a process the clock of the Unix TZ it starts with, and its children the same: one off
# UTC lets the clock test tell local time from UTC. (On Windows the machine's time zone sets it.)
# Suites named "...OnWindows" check what Wine accepts and so cannot fail there: Windows runs them.
# ProgramWithLinuxLinks needs the links that windows.linux_links_fixture makes on the Linux side
# (tests/windows_tests.cmake): under Wine only.
if(CMAKE_CROSSCOMPILING)
  add_windows_tests(e2e_tests e2e TEST_FILTER "-*OnWindows.*:ProgramWithLinuxLinks.*"
                    PROPERTIES ENVIRONMENT "TZ=<+05>-5")
  add_windows_tests(e2e_tests e2e TEST_FILTER "ProgramWithLinuxLinks.*"
                    PROPERTIES FIXTURES_REQUIRED linux_links ENVIRONMENT "LARKON_LINUX_LINKS=Z:${linux_links}")
else()
  add_windows_tests(e2e_tests e2e TEST_FILTER "-ProgramWithLinuxLinks.*")
endif()

# The same tests on a machine that has a WebView2 runtime installed (as Windows machines do): a
# stand-in registered machine-wide in a Wine prefix of its own.
if(CMAKE_CROSSCOMPILING)
  add_test(NAME e2e.tests_hide_an_installed_runtime
           COMMAND ${CMAKE_COMMAND} -DWINE_RUN=${CMAKE_SOURCE_DIR}/cmake/wine-run
                   -DSTATE=${CMAKE_BINARY_DIR}/wine/installed-runtime -DTESTS=$<TARGET_FILE:e2e_tests>
                   -DSTAND_IN=$<TARGET_FILE:fake_embedded_browser_without_entry>
                   -P ${e2e_dir}/installed_runtime.cmake)
  set_tests_properties(e2e.tests_hide_an_installed_runtime PROPERTIES TIMEOUT 480)
endif()
