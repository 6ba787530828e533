// Test helper: appends entries to the error log, so that a test can run appends of several
// processes at once. Arguments: a context text and a count; entry i has the text "entry <i>".
// The log location comes from the inherited environment (LOCALAPPDATA).

#include <string>
#include <vector>

#include "core/text.h"
#include "mcp_server/error_log.h"

int main() {
  const std::vector<std::string> arguments = mml::get_utf8_arguments();
  if (arguments.size() != 3) {
    return 2;
  }
  const int count = std::stoi(arguments[2]);
  for (int i = 0; i < count; ++i) {
    mml::write_error_log(arguments[1], "entry " + std::to_string(i));
  }
  return 0;
}
