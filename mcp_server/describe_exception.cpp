/*
 * Turns an exception into the one-line failure text of the error log: the dynamic type's name,
 * demangled through the C++ ABI where that header exists, then what() unchanged.
 */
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
  // __cxa_demangle allocates with malloc, so std::free releases it; a non-zero status or null
  // result keeps the raw type.name() instead.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) {
    return demangled.get();
  }
#endif
  return type.name();
}

}  // namespace

std::string exception_type_name(const std::exception& error) {
  return readable_type_name(typeid(error));
}

std::string describe_exception(const std::exception& error) {
  return "Unhandled exception: " + exception_type_name(error) + ": " + error.what();
}

}  // namespace mml
