# The end-to-end tests that need a machine without a WebView2 runtime, run on a machine that has
# one, as Windows machines do: a stand-in runtime registered machine-wide (32-bit view of HKLM,
# like the Evergreen runtime) in a Wine prefix of its own. The tests must hide it from the program,
# or they would see the stand-in's failure (it lacks the runtime's entry point: 8007007f) where
# they expect "no runtime", and the test that installs the double per user must step aside.
#   cmake -DWINE_RUN=<cmake/wine-run> -DSTATE=<state folder> -DTESTS=<e2e_tests.exe>
#         -DSTAND_IN=<fake_embedded_browser_without_entry.dll> -P installed_runtime.cmake
set(client_state "HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
set(version_folder "installed-runtime/130.0.2849.39")

# The first Wine run makes the prefix.
execute_process(COMMAND ${WINE_RUN} null ${STATE} reg add ${client_state} /v EBWebView
                        /d "C:\\installed-runtime\\130.0.2849.39" /f /reg:32
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot register the stand-in runtime (reg exit status ${status})")
endif()
file(MAKE_DIRECTORY ${STATE}/null-prefix/drive_c/${version_folder}/EBWebView/x64)
file(COPY_FILE ${STAND_IN} ${STATE}/null-prefix/drive_c/${version_folder}/EBWebView/x64/EmbeddedBrowserWebView.dll)

set(filter "RuntimeMissingTest.*:ProgramTest.TheBuiltInLoaderStartsAnInstalledEvergreenRuntime")
execute_process(COMMAND ${WINE_RUN} null ${STATE} ${TESTS} --gtest_filter=${filter}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 400)
message(STATUS "${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tests failed on a machine with an installed runtime (exit status ${status})")
endif()
# Proof that the stand-in was seen at all.
if(NOT output MATCHES "\\[  SKIPPED \\] ProgramTest.TheBuiltInLoaderStartsAnInstalledEvergreenRuntime")
  message(FATAL_ERROR "the stand-in runtime was not found: the Evergreen test should have stepped aside")
endif()
