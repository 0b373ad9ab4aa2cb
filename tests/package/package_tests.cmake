# Package tier: the release files that scripts/package writes, checked on Linux (contents,
# checksums, reproducibility, signing) and installed, upgraded and removed under Wine.
# Its tests carry the label "package"; scripts/test runs them as a stage of their own.
# The release files are made and checked with Linux tools (wixl, msitools, osslsigncode) and
# installed under Wine: a cross build only.
if(CMAKE_CROSSCOMPILING)
  set(package_dir ${CMAKE_CURRENT_SOURCE_DIR}/package)
  set(package_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/package)
  if(PROJECT_VERSION_PATCH LESS 65535)
    math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
    set(package_newer_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
  else()
    math(EXPR next_minor "${PROJECT_VERSION_MINOR} + 1")
    set(package_newer_version ${PROJECT_VERSION_MAJOR}.${next_minor}.0)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/resources/larkon.ico ${package_out}/larkon.ico COPYONLY)

  # scripts/package three times (about ten seconds each once build/package exists).
  add_test(NAME package.make_packages COMMAND ${package_dir}/make_packages ${package_out} ${package_newer_version})
  set_tests_properties(package.make_packages PROPERTIES FIXTURES_SETUP package_builds
                       RESOURCE_LOCK package_build TIMEOUT 900)

  find_program(LARKON_PYTHON3 python3 REQUIRED)
  add_test(NAME package.release_files
           COMMAND ${LARKON_PYTHON3} ${package_dir}/release_files_test.py ${package_out}
                   $<TARGET_FILE:LarkonHelper> ${PROJECT_VERSION} ${package_newer_version})
  set_tests_properties(package.release_files PROPERTIES FIXTURES_REQUIRED package_builds TIMEOUT 120)
  add_test(NAME package.signing
           COMMAND ${LARKON_PYTHON3} ${package_dir}/signing_test.py $<TARGET_FILE:LarkonHelper>)
  set_tests_properties(package.signing PROPERTIES FIXTURES_REQUIRED package_builds
                       RESOURCE_LOCK package_build TIMEOUT 600)

  # Under Wine, in a prefix of its own: installs register the product there, and removal must not
  # meet another tier's profile folder.
  add_executable(package_tests
    ${package_dir}/installer_harness.cpp
    ${package_dir}/install_test.cpp
    ${package_dir}/upgrade_test.cpp
    ${package_dir}/removal_test.cpp)
  target_compile_definitions(package_tests PRIVATE PACKAGE_TEST_NEWER_VERSION="${package_newer_version}")
  target_link_libraries(package_tests PRIVATE e2e_harness windows_test_main msi version shell32 ole32 uuid)
  set_target_properties(package_tests PROPERTIES CROSSCOMPILING_EMULATOR
                        "${CMAKE_SOURCE_DIR}/cmake/wine-run;null;${CMAKE_BINARY_DIR}/package-wine")
  gtest_discover_tests(package_tests TEST_PREFIX "package." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 300 LABELS package FIXTURES_REQUIRED package_builds
                                  RESOURCE_LOCK package_prefix)

  set_property(TEST package.make_packages package.release_files package.signing APPEND PROPERTY LABELS package)
endif()
