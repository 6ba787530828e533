#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text.h"
#include "skill/subcommands.h"

int main() {
  // The result object's bytes pass untranslated; standard error stays in text mode, so its
  // lines end in CR LF.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);

  std::vector<std::string> args = mml::get_utf8_arguments();
  if (!args.empty()) {
    args.erase(args.begin());
  }
  return mml::run_skill_command(args, mml::default_skill_services(), stdout, stderr);
}
