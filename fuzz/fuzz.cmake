# libFuzzer targets for the readers of page input; included for clang host builds only.
# add_fuzz_target(<name> <source>) builds <name>_fuzz into <build>/fuzz and registers the CTest
# test fuzz.<name>, which fuzzes for LARKON_FUZZ_SECONDS on a copy of the seeds in
# fuzz/corpus/<name> kept in the build folder (test runs leave the repository's corpus alone;
# scripts/fuzz grows it).

set(LARKON_FUZZ_SECONDS 60 CACHE STRING "Seconds that each fuzz.<name> test fuzzes")
set(larkon_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

# The portable library once more, with libFuzzer's coverage instrumentation so that the fuzzer
# sees its branches; the library that the tests and the program use stays as it is.
get_target_property(larkon_fuzz_sources larkon_portable SOURCES)
get_target_property(larkon_fuzz_includes larkon_portable INCLUDE_DIRECTORIES)
get_target_property(larkon_fuzz_links larkon_portable LINK_LIBRARIES)
add_library(larkon_portable_fuzz STATIC ${larkon_fuzz_sources})
if(larkon_fuzz_includes)
  target_include_directories(larkon_portable_fuzz PUBLIC ${larkon_fuzz_includes})
endif()
if(larkon_fuzz_links)
  target_link_libraries(larkon_portable_fuzz PUBLIC ${larkon_fuzz_links})
endif()
target_compile_options(larkon_portable_fuzz PRIVATE -fsanitize=fuzzer-no-link)

function(add_fuzz_target name source)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${larkon_fuzz_dir})
  set(target ${name}_fuzz)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE larkon_portable_fuzz)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_COMMAND} -D FUZZER=$<TARGET_FILE:${target}>
                   -D SEEDS=${larkon_fuzz_dir}/corpus/${name}
                   -D WORK=${CMAKE_BINARY_DIR}/fuzz/${name}
                   -D SECONDS=${LARKON_FUZZ_SECONDS}
                   -P ${larkon_fuzz_dir}/run_fuzz_test.cmake)
  # Room for loading the corpus and for the sanitizers' report on top of the fuzzing time.
  math(EXPR timeout "${LARKON_FUZZ_SECONDS} + 120")
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT ${timeout})
endfunction()

add_fuzz_target(remote_call remote_call_fuzz.cpp)
# Second opinions, independent of the program's code: nlohmann/json's reader on the grammar, and
# ICU's character data on the log's rule.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(remote_call_fuzz PRIVATE larkon_json ICU::uc)
add_fuzz_target(path path_fuzz.cpp)
