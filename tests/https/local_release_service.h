#pragma once
// The local HTTPS test server (tests/https/https_server.py) as the tests see it: addresses on
// it, and its control API for choosing what it serves. The server runs for the whole ctest run
// (fixture "quorlin_https"); programs that link mml_release_urls_local take it as the vendor's
// release service ("localhost" is then the vendor's domain).
//
// Test cases that use it share its one route table: they carry QUORLIN_HTTPS_TEST_PROPERTIES
// (one at a time) and start from reset(). Failures of the control calls throw.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace mml::test {

// "https://localhost:<port>" + path, on the port whose certificate the Wine prefix trusts.
std::string local_url(const std::string& path);
// The same path on the port whose certificate is signed by an untrusted CA.
std::string untrusted_url(const std::string& path);

// What a route serves.
struct ServedBody {
  std::string url;  // local_url of the route's path
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

// Sets one route (see https_server.py for its members) and returns what it serves.
ServedBody serve(const JsonValue& route);
// Serves `text` with `status` at `path`.
ServedBody serve_text(const std::string& path, const std::string& text, int status = 200);
// Serves the manifest text at the manifest address.
ServedBody serve_manifest_text(const std::string& text, int status = 200);
// Serves a manifest {"manifest_version":"1.0","exe":exe} at the manifest address.
ServedBody serve_manifest(const JsonValue& exe);

// Forgets every route and the request log.
void reset();
// The requests served since the last reset: an Array of {"method","path","host","user_agent"}.
JsonValue request_log();

}  // namespace mml::test
