# Windows programs for scripts/bench and scripts/screenshot; built with the program, never run as
# tests. Included from cmake/windows.cmake.
set(bench_dir ${CMAKE_CURRENT_LIST_DIR})

# The start-up floor: the same static link and GUI subsystem as LarkonHelper.exe.
add_executable(minimal_window WIN32 ${bench_dir}/minimal_window.cpp)
# Stripped like the program, so that both images load alike.
if(MSVC)
  target_link_options(minimal_window PRIVATE /ENTRY:mainCRTStartup)
else()
  target_link_options(minimal_window PRIVATE -s)
endif()

add_executable(purge_bench ${bench_dir}/purge_bench.cpp)
target_link_libraries(purge_bench PRIVATE larkon_windows)

add_executable(peak_memory ${bench_dir}/peak_memory.cpp)
target_link_libraries(peak_memory PRIVATE psapi)

# For scripts/screenshot.
add_executable(window_capture ${bench_dir}/window_capture.cpp)
target_link_libraries(window_capture PRIVATE gdi32 user32)

target_include_directories(peak_memory PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(window_capture PRIVATE ${CMAKE_SOURCE_DIR})

foreach(program purge_bench peak_memory window_capture)
  larkon_wmain_entry(${program} PRIVATE)
endforeach()
