# Makes the fixture of RealFilesWithLinuxLinks (tests/unit/file_system_test.cpp), afresh: folder
# links made on the Linux side, in and as a cache folder and as Purge, to a folder outside the
# profile.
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
