#pragma once
// The --self-test mode: checks, without reading standard input or starting a process, that the
// built-in tool table is consistent and that initialize negotiates the default protocol
// version and names this server. run_self_test returns the summary object; the mode prints it
// as indented JSON and exits with 0 when its `ok` is truthy, else 2.
//
// Threads: runs on the main thread with a fresh server state of its own. Errors: a failed check
// is a std::runtime_error with the check's message; run_self_test_mode turns any standard
// exception into the summary {"ok":false,"self_test_error":<message>}.

#include <string>

#include "core/json.h"

namespace mml {

// The checks over the built-in tool table; the summary of a passing self-test.
JsonValue run_self_test();

// The same checks over `tools` (an Array of tool objects).
JsonValue run_self_test_on(const JsonValue& tools);

// Runs `test` and returns its summary, or the two-member failure summary when it throws.
JsonValue self_test_summary(JsonValue (*test)());

// The indented summary followed by "\n", as the mode prints it.
std::string self_test_output(const JsonValue& summary);

// 0 when the summary's `ok` is truthy, else 2.
int self_test_exit_code(const JsonValue& summary);

}  // namespace mml
