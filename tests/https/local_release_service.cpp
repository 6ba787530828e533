/*
 * Wraps the test server's control API and its two ports in plain calls. Each control call goes
 * through control(), which sends a request to /_routes or /_log on the trusted port, turns any
 * status other than 200 into a std::runtime_error and parses the reply as JSON. serve and the
 * helpers built on it make a route object, post it, and map the server's answer into a ServedBody.
 * reset and request_log clear or read the state that all test cases share.
 */
#include "tests/https/local_release_service.h"

#include <optional>
#include <stdexcept>

#include "core/http_client.h"

namespace mml::test {

namespace {

// 16 << 20 is 16 MiB. It is the most the control answer may hold.
constexpr std::uint64_t kControlMaxBytes = 16 << 20;
constexpr std::int32_t kControlTimeoutSeconds = 120;  // a route over 512 MiB is hashed first

JsonValue control(const std::string& method,
                  const std::string& path,
                  const std::optional<std::string>& body) {
  const HttpResponse response =
      http_request(method, local_url(path), body, kControlTimeoutSeconds, kControlMaxBytes);
  // Only exactly 200 counts as success. The thrown message names the method, path and status so
  // that a failed setup shows which call broke.
  if (response.status != 200) {
    throw std::runtime_error("test server control call failed: " + method + " " + path + " "
                             + std::to_string(response.status));
  }
  return parse_json(response.body);
}

}  // namespace

std::string local_url(const std::string& path) {
  return "https://localhost:" + std::to_string(QUORLIN_TEST_HTTPS_PORT) + path;
}

std::string untrusted_url(const std::string& path) {
  return "https://localhost:" + std::to_string(QUORLIN_TEST_HTTPS_UNTRUSTED_PORT) + path;
}

ServedBody serve(const JsonValue& route) {
  const JsonValue answer = control("POST", "/_routes", route.dump());
  ServedBody served;
  served.url = local_url(answer.get_string("path", ""));
  // The server reports the size as a JSON integer, which is cast to the unsigned field.
  served.size = static_cast<std::uint64_t>(answer.get("size").int_value);
  served.sha256 = answer.get_string("sha256", "");
  return served;
}

ServedBody serve_text(const std::string& path, const std::string& text, int status) {
  JsonValue route = JsonValue::make_object();
  route.set("path", path);
  route.set("body", text);
  route.set("status", status);
  return serve(route);
}

ServedBody serve_manifest_text(const std::string& text, int status) {
  return serve_text("/api/products/Quorlin/download-manifest", text, status);
}

ServedBody serve_manifest(const JsonValue& exe) {
  JsonValue manifest = JsonValue::make_object();
  manifest.set("manifest_version", "1.0");
  manifest.set("exe", exe);
  return serve_manifest_text(manifest.dump());
}

void reset() {
  control("DELETE", "/_routes", std::nullopt);
}

JsonValue request_log() {
  return control("GET", "/_log", std::nullopt);
}

}  // namespace mml::test
