// Tries once to rename a file or folder, as another process of the same user could:
// file_renamer <from> <to>. Exit status: the system error code, 0 when it was renamed.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return -1;
  if (MoveFileExW(argv[1], argv[2], 0)) return 0;
  return static_cast<int>(GetLastError());
}
