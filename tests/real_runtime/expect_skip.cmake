# Runs the real-runtime check where no WebView2 runtime exists (under Wine) and passes only when it
# skipped for that reason: exit status 77, the pane's "Result: 80070002" log line, then the SKIP
# line naming the built-in loader's search result. With LARKON_REAL_RUNTIME_REQUIRED=1 the same run
# must fail (exit status 1) with the reason.
#   cmake -DEMULATOR=<emulator, | between its words> -DCHECK=<real_runtime_check.exe> -P expect_skip.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(log_line "[0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] Result: 80070002\n")
set(reason "no WebView2 runtime: the pane could not be attached, where the program shows its runtime-missing prompt \\(the built-in loader, runtime search 80070002\\)\n")

foreach(required 0 1)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LARKON_REAL_RUNTIME_REQUIRED=${required} ${emulator} ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 150)
  if(required)
    set(expected_status 1)
    set(expected_errors "^${log_line}FAIL ${reason}$")
  else()
    set(expected_status 77)
    set(expected_errors "^${log_line}SKIP ${reason}$")
  endif()
  if(NOT status STREQUAL expected_status OR NOT errors MATCHES "${expected_errors}")
    message(FATAL_ERROR "LARKON_REAL_RUNTIME_REQUIRED=${required}: expected exit status ${expected_status} "
                        "and standard error matching\n  ${expected_errors}\ngot exit status ${status} and\n"
                        "${errors}\n(standard output: ${output})")
  endif()
  message(STATUS "LARKON_REAL_RUNTIME_REQUIRED=${required}: exit status ${status}\n${errors}")
endforeach()
