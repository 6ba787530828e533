/*
 * Points LOCALAPPDATA at a temporary directory for the capture's lifetime and reads the real log
 * file back, splitting it into entries.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "mcp_server/error_log_capture_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml::test {

namespace fs = std::filesystem;

// The directory is declared before the environment override, so the override ends before the
// directory object is destroyed.
struct ErrorLogCapture::State {
  ScopedTempDir directory;
  std::optional<ScopedEnv> local_app_data;
};

ErrorLogCapture::ErrorLogCapture() : state_(std::make_unique<State>()) {
  state_->local_app_data.emplace("LOCALAPPDATA", wide_to_utf8(state_->directory.path().wstring()));
}

ErrorLogCapture::~ErrorLogCapture() = default;

// Entries are "[<seconds>] <id> <context>\n<text>\n\n"; the texts that tests log are one line.
std::vector<LoggedError> ErrorLogCapture::entries() const {
  std::ifstream in(state_->directory.path() / L"Quorlin" / L"logs" / L"mcp_errors.log",
                   std::ios::binary);
  // A missing file leaves the stream failed and the text empty, which gives no entries.
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<LoggedError> entries;
  std::size_t pos = 0;
  while (pos < log.size()) {
    const std::size_t header_end = log.find('\n', pos);
    const std::size_t text_end = log.find("\n\n", header_end);
    if (header_end == std::string::npos || text_end == std::string::npos) {
      break;
    }
    const std::string header = log.substr(pos, header_end - pos);
    // The header is "[seconds] id context": the id is taken as the 32 bytes after "] ", and the
    // context starts after one more space.
    const std::size_t id_start = header.find("] ") + 2;
    LoggedError entry;
    entry.id = header.substr(id_start, 32);
    entry.context = header.substr(id_start + 33);
    entry.text = log.substr(header_end + 1, text_end - header_end - 1);
    entries.push_back(entry);
    pos = text_end + 2;
  }
  return entries;
}

}  // namespace mml::test
