# The real-runtime check's verdict (reading the page's report, lines, exit status): portable, so
# that its tests run natively with sanitizers and for Windows. Included from tests/CMakeLists.txt.
add_library(real_runtime_report STATIC ${CMAKE_CURRENT_LIST_DIR}/check_report.cpp)
target_include_directories(real_runtime_report PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(real_runtime_report PUBLIC larkon_portable)
