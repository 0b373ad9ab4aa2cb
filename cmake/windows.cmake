# The Windows program: statically linked, so that it imports only DLLs that ship with Windows.
if(NOT MSVC)
  add_link_options(-static)
endif()
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# Test and bench tools enter at wmain, to get their arguments as UTF-16; MinGW needs -municode
# for that (MSVC finds wmain by itself). scope: PRIVATE for a program, INTERFACE for a library
# that provides wmain.
function(larkon_wmain_entry target scope)
  if(NOT MSVC)
    target_link_options(${target} ${scope} -municode)
  endif()
endfunction()

# Windows tests run under Wine in a private prefix of this build tree, its desktop held open by
# the keeper (tests/unit/desktop_keeper.cpp; cmake/wine-run says why).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env LARKON_DESKTOP_KEEPER=${CMAKE_BINARY_DIR}/bin/desktop_keeper.exe
      ${CMAKE_SOURCE_DIR}/cmake/wine-run null ${CMAKE_BINARY_DIR}/wine)
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_library(larkon_windows STATIC
  base/win/elevation.cpp
  base/win/environment.cpp
  base/win/executable_path.cpp
  base/win/file_system.cpp
  base/win/system_error_text.cpp
  window/browser_pane.cpp
  window/com_apartment.cpp
  window/main_window.cpp
  window/webview2/built_in_loader.cpp
  window/webview2/environment_options.cpp
  window/webview2/loader.cpp
  windows/background_deletion.cpp
  windows/download_command.cpp
  windows/message_box.cpp
  windows/startup.cpp
)
target_link_libraries(larkon_windows PUBLIC larkon_portable advapi32 ntdll ole32 user32)
# The file system's calls take the time of the purge and of the start-up around it, not the code
# that makes them, and the environment options are read once per browser start: built for size,
# which keeps the executable near its limit.
set_source_files_properties(base/win/file_system.cpp window/webview2/environment_options.cpp
                            windows/background_deletion.cpp windows/startup.cpp PROPERTIES
                            COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU,Clang>:-Os>)

add_executable(LarkonHelper WIN32 windows/main.cpp)
target_link_libraries(LarkonHelper PRIVATE larkon_windows)
if(MSVC)
  target_link_options(LarkonHelper PRIVATE /ENTRY:mainCRTStartup)
endif()
include(${CMAKE_SOURCE_DIR}/resources/resources.cmake)
include(${CMAKE_SOURCE_DIR}/bench/windows_bench.cmake)
