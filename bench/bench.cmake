# Native benchmarks of the portable code (bench preset: clang, Release, LARKON_BENCHMARKS=ON).
# Run by scripts/bench, never by the test command.
find_package(benchmark REQUIRED)
set(bench_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(bridge_bench ${bench_dir}/bridge_bench.cpp)
target_link_libraries(bridge_bench PRIVATE larkon_portable benchmark::benchmark)

# For callgrind's instruction counts: N typical calls, nothing else.
add_executable(bridge_calls ${bench_dir}/bridge_calls.cpp)
target_link_libraries(bridge_calls PRIVATE larkon_portable)

set_target_properties(bridge_bench bridge_calls PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
