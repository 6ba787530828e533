// Test helper: writes its command line as get_utf8_arguments splits it to standard output, each
// argument followed by a NUL byte, so that a test can start it with a command line of its own
// making and compare the arguments.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "core/text.h"

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  for (const std::string& argument : mml::get_utf8_arguments()) {
    std::fwrite(argument.data(), 1, argument.size(), stdout);
    std::fputc('\0', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
