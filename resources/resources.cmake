# Icon group, manifest and version block of LarkonHelper.exe, and the image settings of its link.
# The manifest and the version header carry the project version; they are written into the
# generated folder, which is on the resource compiler's include path.
set(larkon_manifest ${CMAKE_BINARY_DIR}/generated/larkon.manifest)
configure_file(${CMAKE_SOURCE_DIR}/resources/larkon.manifest.in ${larkon_manifest} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/larkon_version.h.in
               ${CMAKE_BINARY_DIR}/generated/larkon_version.h @ONLY)
set(larkon_resource_script ${CMAKE_SOURCE_DIR}/resources/larkon.rc)
target_sources(LarkonHelper PRIVATE ${larkon_resource_script})
# The resource compiler does not report the files that the script pulls in.
set_source_files_properties(${larkon_resource_script} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/larkon.ico;${larkon_manifest}")

if(MSVC)
  # The manifest comes from the resource script; the linker must not add a second one.
  target_link_options(LarkonHelper PRIVATE /MANIFEST:NO)
else()
  # Stripped, terminal-server aware, reproducible (no time stamp), Windows 7 as the lowest
  # OS/subsystem version the header states, the classic preferred base.
  target_link_options(LarkonHelper PRIVATE -s
    -Wl,--tsaware,--no-insert-timestamp,--major-os-version,6,--minor-os-version,1,--major-subsystem-version,6,--minor-subsystem-version,1,--image-base,0x400000)
  # Image version: the project's major.minor. CMake's link line writes its own
  # --major/--minor-image-version (from the VERSION property, which would also rename the file)
  # after the link options but before the libraries; ld keeps the last value, so this flag goes
  # with the libraries.
  target_link_libraries(LarkonHelper PRIVATE
    -Wl,--major-image-version,${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR})
endif()
