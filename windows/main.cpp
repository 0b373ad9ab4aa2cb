#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "window/com_apartment.h"
#include "windows/startup.h"

int main() {
  // Log lines end in a bare line feed, so standard error must not translate it.
  _setmode(_fileno(stderr), _O_BINARY);
  larkon::startComApartment();
  larkon::runStartupSequence();
  return 0;
}
