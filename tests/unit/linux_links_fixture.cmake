# Makes the fixture of RealFilesWithLinuxLinks (tests/unit/file_system_test.cpp) and of
# ProgramWithLinuxLinks (tests/e2e/program_test.cpp), afresh: folder links made on the Linux side,
# in and as a cache folder, as Purge and as EBWebView, to folders outside the profile. Never a link
# to a file or to an empty folder: deleting one under Wine deletes what it leads to.
#   cmake -D FIXTURE=<folder> -P linux_links_fixture.cmake
# file(REMOVE_RECURSE) removes a link itself, never what it leads to.
file(REMOVE_RECURSE "${FIXTURE}")
set(default "${FIXTURE}/p/EBWebView/Default")
file(MAKE_DIRECTORY "${FIXTURE}/outside/letters" "${default}/Cache/sub")
file(WRITE "${FIXTURE}/outside/precious" "data")
file(WRITE "${FIXTURE}/outside/letters/to-mother" "data")
file(WRITE "${default}/Cache/sub/a" "data")
file(WRITE "${default}/Cache/b" "data")
file(CREATE_LINK "${FIXTURE}/outside" "${default}/Cache/link" SYMBOLIC)
file(CREATE_LINK "${FIXTURE}/outside" "${default}/Code Cache" SYMBOLIC)
file(MAKE_DIRECTORY "${FIXTURE}/q/EBWebView/Default/Cache/sub")
file(WRITE "${FIXTURE}/q/EBWebView/Default/Cache/sub/a" "data")
file(CREATE_LINK "${FIXTURE}/outside" "${FIXTURE}/q/Purge" SYMBOLIC)
# Profiles whose EBWebView is a link to an EBWebView elsewhere: r for the purge, e2e\appdata's
# LarkonHelper for the program.
foreach(profile r e2e/appdata/LarkonHelper)
  set(moved "${FIXTURE}/moved-ebwebview/${profile}")
  file(MAKE_DIRECTORY "${moved}/Default/Cache/Cache_Data")
  file(WRITE "${moved}/Default/Cache/Cache_Data/data_1" "data")
  file(WRITE "${moved}/Default/Preferences" "{}")
  file(MAKE_DIRECTORY "${FIXTURE}/${profile}")
  file(CREATE_LINK "${moved}" "${FIXTURE}/${profile}/EBWebView" SYMBOLIC)
endforeach()
