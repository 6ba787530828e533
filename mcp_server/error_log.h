#pragma once
// The server's error log: unexpected failures are appended to "mcp_errors.log" in
// "Quorlin\logs" under LOCALAPPDATA (the home directory when that is unset) under a fresh
// error identifier, which is all the client gets to see.
//
// One entry: "[<unix seconds, 3 decimals>] <id> <context>\n<failure text>\n\n", UTF-8 with LF
// line ends. A process-wide lock serialises appends and append mode keeps entries of other
// server processes whole; no other lock is held while an entry is written. write_error_log
// reports no I/O failure: it returns the identifier whether or not the entry reached the file.

#include <exception>
#include <string>

namespace mml {

// Appends one entry and returns its new identifier. Throws only when no identifier can be made
// (mml::CryptoError) or memory runs out.
std::string write_error_log(const std::string& context, const std::string& text);

// "Unhandled exception: <dynamic type>: <what()>", the type name demangled where possible.
std::string describe_exception(const std::exception& error);
// The dynamic type's name as describe_exception writes it, e.g. "std::invalid_argument".
std::string exception_type_name(const std::exception& error);

// The bytes of one entry; trailing white space of `text` is dropped.
std::string format_error_log_entry(double unix_seconds,
                                   const std::string& id,
                                   const std::string& context,
                                   const std::string& text);

}  // namespace mml
