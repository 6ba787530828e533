#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "mcp_server/error_log.h"

#if __has_include(<cxxabi.h>)
#  include <cxxabi.h>
#  define QUORLIN_HAVE_CXXABI 1
#endif

namespace mml {

namespace {

// GCC and clang (mingw included) report mangled names such as "N3mml9JsonErrorE".
std::string readable_type_name(const std::type_info& type) {
#ifdef QUORLIN_HAVE_CXXABI
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) {
    return demangled.get();
  }
#endif
  return type.name();
}

bool is_space_byte(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string exception_type_name(const std::exception& error) {
  return readable_type_name(typeid(error));
}

std::string describe_exception(const std::exception& error) {
  return "Unhandled exception " + exception_type_name(error) + ": " + error.what();
}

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
