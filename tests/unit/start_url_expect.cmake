# One row of tests/unit/start_url_test.cmake: checks VALUE as LARKON_START_URL in script mode
# (cmake -P RULE) or, with CONFIGURE_IN, by configuring the project at SOURCE in that folder
# (GENERATOR, C_COMPILER, CXX_COMPILER). An empty FAULT expects the value to be accepted;
# otherwise the check must stop with its message, saying FAULT.
if(CONFIGURE_IN)
  file(REMOVE_RECURSE "${CONFIGURE_IN}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${CONFIGURE_IN} -G "${GENERATOR}"
                          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                          "-DLARKON_START_URL=${VALUE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE_RECURSE "${CONFIGURE_IN}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} "-DLARKON_START_URL=${VALUE}" -P ${RULE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()

if(FAULT STREQUAL "")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "refused a good start address:\n${output}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "accepted a bad start address, expected: ${FAULT}")
endif()
# CMake wraps long messages at blanks.
string(REGEX REPLACE "[ \n]+" " " flowing "${output}")
set(message "LARKON_START_URL must be https://<host name>/ with a lower-case ASCII host name and nothing more: ${FAULT}.")
string(FIND "${flowing}" "${message}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the message does not say: ${FAULT}\n${output}")
endif()
