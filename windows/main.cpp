#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "window/com_apartment.h"
#include "windows/startup.h"

#if defined(__GLIBCXX__)
// libstdc++'s default terminate handler names the uncaught exception's type, which links its
// demangler and a printf (about 45 KB of the image). Our code throws nothing; aborting is enough.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif

int main() {
  // Log lines end in a bare line feed, so standard error must not translate it.
  _setmode(_fileno(stderr), _O_BINARY);
  larkon::startComApartment();
  larkon::runStartupSequence();
  return 0;
}
