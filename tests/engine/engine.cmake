# Engine tier: the real LarkonHelper.exe under Wine with a stand-in WebView2 runtime whose engine is
# Debian's Chromium, driven by the engine host (Node). Test and demo equipment, never shipped.
# Included from tests/windows_tests.cmake; cross builds only: the engine runs on Linux.
if(CMAKE_CROSSCOMPILING)
  set(engine_dir ${CMAKE_CURRENT_LIST_DIR})

  # The stand-in runtime: installed as an Evergreen runtime's EmbeddedBrowserWebView.dll, or beside a
  # program as WebView2Loader.dll. The .def file keeps the export names plain.
  add_library(webview2_standin SHARED
    ${engine_dir}/standin/bare_echo.cpp
    ${engine_dir}/standin/clipboard.cpp
    ${engine_dir}/standin/controller.cpp
    ${engine_dir}/standin/engine_link.cpp
    ${engine_dir}/standin/environment.cpp
    ${engine_dir}/standin/event_args.cpp
    ${engine_dir}/standin/exports.cpp
    ${engine_dir}/standin/registration_watch.cpp
    ${engine_dir}/standin/runtime_version.cpp
    ${engine_dir}/standin/strings.cpp
    ${engine_dir}/standin/view_window.cpp
    ${engine_dir}/standin/web_view.cpp
    ${engine_dir}/standin/standin.def
  )
  set_target_properties(webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME webview2_standin)
  target_include_directories(webview2_standin PRIVATE ${engine_dir})
  target_link_libraries(webview2_standin PRIVATE larkon_windows larkon_json gdi32 ole32 user32 ws2_32)

  # Closes, locates and photographs the program's window, and answers its message boxes, from
  # outside, for the tests.
  add_executable(engine_window_tool ${engine_dir}/tools/window_tool.cpp)
  target_link_libraries(engine_window_tool PRIVATE larkon_portable gdi32 user32)
  larkon_wmain_entry(engine_window_tool PRIVATE)

  # A small WebView2 host that reports what the program does not (process failures, the browser's
  # end, newer runtimes, accelerator keys), for the tests of the stand-in's failures.
  add_executable(engine_standin_client ${engine_dir}/tools/standin_client.cpp)
  target_include_directories(engine_standin_client PRIVATE ${engine_dir})
  target_link_libraries(engine_standin_client PRIVATE larkon_windows larkon_json)
  larkon_wmain_entry(engine_standin_client PRIVATE)

  # The tier's tests: Node programs (node --test) that start the demo panel, the engine host and the
  # program under Wine, in a prefix of their own; one at a time (one prefix, one X server).
  find_program(LARKON_NODE node REQUIRED)
  set(engine_state ${CMAKE_BINARY_DIR}/engine)
  set(engine_environment
    LARKON_ENGINE_PROGRAM=$<TARGET_FILE:LarkonHelper>
    LARKON_ENGINE_CHECK=$<TARGET_FILE:real_runtime_check>
    LARKON_ENGINE_STANDIN=$<TARGET_FILE:webview2_standin>
    LARKON_ENGINE_WINDOW_TOOL=$<TARGET_FILE:engine_window_tool>
    LARKON_ENGINE_CLIENT=$<TARGET_FILE:engine_standin_client>
    LARKON_DESKTOP_KEEPER=$<TARGET_FILE:desktop_keeper>
    LARKON_WINE_RUN=${CMAKE_SOURCE_DIR}/cmake/wine-run
    LARKON_ENGINE_STATE=${engine_state}
  )
  file(GLOB engine_tests CONFIGURE_DEPENDS ${engine_dir}/*_test.mjs ${engine_dir}/panel/*_test.mjs)
  foreach(test_file ${engine_tests})
    get_filename_component(name ${test_file} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    add_test(NAME engine.${name} COMMAND ${LARKON_NODE} --test --test-reporter=tap ${test_file})
    set_tests_properties(engine.${name} PROPERTIES LABELS engine RESOURCE_LOCK engine_prefix TIMEOUT 400
                         ENVIRONMENT "${engine_environment}")
  endforeach()
endif()
