#pragma once
// A small synchronous HTTP(S) client over WinHTTP, for the release manifest and the package
// download. It hands back the status and the body as they came and judges neither: callers
// check status, size and content. Only a request that produced no response at all throws.
//
// Every call opens and closes its own session, connection and request, so calls on different
// threads are independent. A call blocks until the body is complete, the cap has cut it, or a
// time-out has failed it; each time-out bounds one phase (resolve, connect, send, one receive),
// not the whole transfer.
//
// Errors: mml::NetworkError (core/errors.h) with a Chinese sentence; every WinHTTP handle is
// closed before the exception leaves.

#include <cstdint>
#include <optional>
#include <string>

namespace mml {

// "Quorlin/2.1.10".
inline constexpr wchar_t kHttpUserAgent[] = L"Quorlin/2.1.10";

// A split URL. Scheme and host are ASCII lower-cased; path is "/" when the URL has none, and
// carries the query and fragment ("?..." or "#...") directly after it.
struct UrlParts {
  std::wstring scheme;
  std::wstring host;
  std::uint16_t port = 0;  // as given in the URL, else 443 for https and 80 for http
  std::wstring path;
};

// The result of one request.
struct HttpResponse {
  std::int32_t status = 0;  // 0 when the status could not be read
  std::string body;         // at most max_bytes + 1 bytes
  bool over_limit = false;  // the body was longer than max_bytes and was cut to max_bytes + 1
};

// Splits an http or https URL. Throws mml::NetworkError "无法解析服务器地址。" for anything
// else, a malformed URL, or a part longer than WinHTTP's split buffers take (scheme 15, host
// 255, path 2,047, query and fragment 1,023 wide characters).
UrlParts crack_url(const std::string& url);

// One request. `body`, when given, goes with "Content-Type: application/json". The time limit
// applies to each phase; values below 1 count as 1 second. Reads the body until it ends or is
// longer than `max_bytes`. A read that fails midway returns what came so far.
HttpResponse http_request(const std::string& method,
                          const std::string& url,
                          const std::optional<std::string>& body,
                          std::int32_t timeout_seconds,
                          std::uint64_t max_bytes);

// http_request with "GET" and no body.
HttpResponse http_get(const std::string& url,
                      std::int32_t timeout_seconds,
                      std::uint64_t max_bytes);

}  // namespace mml
