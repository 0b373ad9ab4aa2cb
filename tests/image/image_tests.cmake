# The built LarkonHelper.exe read back under Wine with Windows' own functions: resource table,
# icon group and images, manifest, version block, PE header and imports.

# The files the executable must carry byte for byte, copied next to the test program (the
# manifest as CMake wrote it from resources/larkon.manifest.in).
set(image_expected_sources
  ${CMAKE_BINARY_DIR}/generated/larkon.manifest
  ${CMAKE_SOURCE_DIR}/resources/icon-256.png
  ${CMAKE_SOURCE_DIR}/resources/icon-64.png
  ${CMAKE_SOURCE_DIR}/resources/icon-48.png
  ${CMAKE_SOURCE_DIR}/resources/icon-32.png
  ${CMAKE_SOURCE_DIR}/resources/icon-16.png)
set(image_expected_folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/image_test_data)
set(image_expected_copies "")
foreach(source IN LISTS image_expected_sources)
  get_filename_component(name ${source} NAME)
  list(APPEND image_expected_copies ${image_expected_folder}/${name})
endforeach()
add_custom_command(OUTPUT ${image_expected_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${image_expected_folder}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${image_expected_sources} ${image_expected_folder}
  DEPENDS ${image_expected_sources}
  COMMENT "Copying the expected manifest and icon images for image_tests")
add_custom_target(image_test_data DEPENDS ${image_expected_copies})

add_executable(image_tests
  ${CMAKE_CURRENT_LIST_DIR}/image_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_block_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pe_image_test.cpp)
target_link_libraries(image_tests PRIVATE larkon_windows windows_test_main version gdi32 user32)
add_dependencies(image_tests LarkonHelper image_test_data)
add_windows_tests(image_tests image)

# Linux-side checks of the sources: the committed icons are what the script draws, and the
# manifest is well-formed XML (Wine, unlike Windows, starts a program whose manifest is broken).
find_program(LARKON_PYTHON3 python3)
if(LARKON_PYTHON3)
  add_test(NAME image.icons_regenerate
           COMMAND ${LARKON_PYTHON3} ${CMAKE_SOURCE_DIR}/resources/draw_icons.py --check)
  add_test(NAME image.manifest_is_well_formed_xml
           COMMAND ${LARKON_PYTHON3} -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])"
                   ${CMAKE_BINARY_DIR}/generated/larkon.manifest)
  set_tests_properties(image.icons_regenerate image.manifest_is_well_formed_xml PROPERTIES TIMEOUT 120)
endif()
