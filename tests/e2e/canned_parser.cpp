// Test helper: a parser program that answers every integration request with the JSON text in
// QUORLIN_CANNED_RESPONSE, byte for byte, and exits with 0. Tests copy it under a versioned name
// (Quorlin_V2.1.10.exe) so that the locator and the bridge mode take it by its path. It lets the
// end-to-end tests put responses through the real process chain that the stand-in parser
// program never gives (an `ok` of 1 or "true", no `ok` at all, a `request_id` of its own).

#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"

int main() {
  const std::vector<std::string> arguments = mml::get_utf8_arguments();
  if (arguments.size() != 5 || arguments[3] != "--integration-response") {
    return 100;
  }
  mml::write_file(mml::utf8_to_wide(arguments[4]),
                  mml::get_env_utf8("QUORLIN_CANNED_RESPONSE", ""));
  return 0;
}
