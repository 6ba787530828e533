// The bytes of one error-log entry, kept apart from the file writing (Windows only) so that
// the native build checks them too.

#include <cstdio>
#include <string>

#include "core/text.h"
#include "mcp_server/error_log.h"

namespace mml {

std::string format_error_log_entry(double unix_seconds,
                                   const std::string& id,
                                   const std::string& context,
                                   const std::string& text) {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f", unix_seconds);
  std::size_t text_end = text.size();
  while (text_end > 0 && is_space_byte(text[text_end - 1])) {
    --text_end;
  }
  std::string entry;
  entry.reserve(64 + id.size() + context.size() + text_end);
  entry += '[';
  entry += seconds;
  entry += "] ";
  entry += id;
  entry += ' ';
  entry += context;
  entry += '\n';
  entry.append(text, 0, text_end);
  entry += "\n\n";
  return entry;
}

}  // namespace mml
