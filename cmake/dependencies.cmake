# nlohmann/json, for test equipment and the fuzz target only (the program reads JSON with its own
# reader): header-only. When cross-compiling, only its own folder is put on the include path:
# adding the host's /usr/include would mix Linux headers into the Windows build.
add_library(larkon_json INTERFACE)
if(LARKON_JSON_INCLUDE_DIR)
  target_include_directories(larkon_json SYSTEM INTERFACE ${LARKON_JSON_INCLUDE_DIR})
elseif(CMAKE_CROSSCOMPILING)
  set(json_copy ${CMAKE_BINARY_DIR}/third_party/include)
  if(NOT EXISTS ${json_copy}/nlohmann/json.hpp)
    file(COPY /usr/include/nlohmann DESTINATION ${json_copy})
  endif()
  target_include_directories(larkon_json SYSTEM INTERFACE ${json_copy})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(larkon_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# GoogleTest: the system's build natively (on Windows: MSYS2's or vcpkg's); for the cross build,
# built from the sources Debian ships.
if(CMAKE_CROSSCOMPILING)
  set(LARKON_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LARKON_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
  # The Windows tiers link GoogleTest as the target its own build defines.
  if(WIN32 AND NOT TARGET gtest)
    add_library(gtest INTERFACE)
    target_link_libraries(gtest INTERFACE GTest::gtest)
  endif()
endif()
