# Runs one fuzz target for a bounded time as a CTest test (see fuzz.cmake), on a working copy of
# its seeds in the build folder. Expects FUZZER, SEEDS, WORK and SECONDS.
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(COPY ${SEEDS}/ DESTINATION ${WORK}/corpus)
# -timeout: an input that takes seconds means a reader that is not linear.
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the failing input is kept in ${WORK}/artifacts")
endif()
