// Test helper: a parser program that answers every integration request with a canned response,
// byte for byte, and exits with 0: the content of the file QUORLIN_CANNED_RESPONSE_FILE names
// when it is set, else the text of QUORLIN_CANNED_RESPONSE. Tests copy it under a versioned
// name (Quorlin_V2.1.10.exe) so that the locator and the bridge mode take it by its path. It
// lets the end-to-end tests put responses through the real process chain that the stand-in
// parser program never gives (an `ok` of 1 or "true", no `ok` at all, a `request_id` of its
// own, a response at the size limit).

#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"

// Larger than any response a test hands over; the bridge client judges the size.
constexpr std::uint64_t kAnySize = 1ull << 30;

int main() {
  const std::vector<std::string> arguments = mml::get_utf8_arguments();
  if (arguments.size() != 5 || arguments[3] != "--integration-response") {
    return 100;
  }
  const std::string file = mml::get_env_utf8("QUORLIN_CANNED_RESPONSE_FILE", "");
  const std::string response = file.empty()
                                   ? mml::get_env_utf8("QUORLIN_CANNED_RESPONSE", "")
                                   : mml::read_file_capped(mml::utf8_to_wide(file), kAnySize);
  mml::write_file(mml::utf8_to_wide(arguments[4]), response);
  return 0;
}
