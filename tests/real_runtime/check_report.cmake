# The real-runtime check's verdict (reading the page's report, lines, exit status): portable, so
# that its tests run natively with sanitizers and for Windows. Included from tests/CMakeLists.txt.
add_library(real_runtime_report STATIC ${CMAKE_CURRENT_LIST_DIR}/check_report.cpp)
target_include_directories(real_runtime_report PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(real_runtime_report PUBLIC larkon_portable PRIVATE larkon_json)

# The check's page in Node, with the program's bridge script and a stand-in host (natively).
if(NOT WIN32)
  find_program(LARKON_NODE node)
  if(LARKON_NODE)
    add_test(NAME host.real_runtime_page COMMAND ${LARKON_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/check_page_test.mjs)
    set_tests_properties(host.real_runtime_page PROPERTIES TIMEOUT 120)
  endif()
endif()
