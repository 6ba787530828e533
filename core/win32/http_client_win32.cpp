/*
 * Sends one HTTP or HTTPS request through WinHTTP and collects its status and a size-capped body.
 * crack_url splits a UTF-8 URL into a lowercased scheme and host, a port and a path with its extra
 * part. http_request opens a session, a connection and a request in that order, each held by an
 * InternetHandle so they close in reverse order on return or throw. It sets the time-outs, sends
 * an optional JSON body, waits for the response headers, then reads the body in chunks until the
 * server has no more or max_bytes is passed. Every failure before a response exists throws
 * NetworkError; http_get is a bodiless GET.
 */
#include "core/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/text.h"

namespace mml {

namespace {

// Split buffers, in wide characters with the terminator.
constexpr DWORD kSchemeChars = 16;
// A URL part longer than its buffer makes WinHttpCrackUrl fail, which crack_url turns into
// NetworkError.
constexpr DWORD kHostChars = 256;
constexpr DWORD kPathChars = 2048;
constexpr DWORD kExtraChars = 1024;

// The most asked of one WinHttpReadData call; the body is copied out of this buffer after each
// read.
constexpr DWORD kReadBufferBytes = 65536;

// Owner of one HINTERNET (session, connection or request), closed on every path.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  // The moved-from owner is left null, so only one owner ever closes the handle.
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Safe to call twice: the handle is nulled after closing.
  void reset() {
    if (handle_ != nullptr) {
      WinHttpCloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HINTERNET handle_;
};

// Changes only A to Z, so "HTTPS" becomes "https" and any non-ASCII character is left as it is.
std::wstring ascii_lower_wide(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return text;
}

// Content-Length when the server sent a readable one; 0 otherwise.
std::uint64_t content_length(HINTERNET request) {
  wchar_t text[32] = {};
  // WinHttpQueryHeaders takes the size in bytes; a value that does not fit in 32 wide characters
  // makes the query fail, giving 0.
  DWORD size = sizeof(text);
  if (!WinHttpQueryHeaders(request,
                           WINHTTP_QUERY_CONTENT_LENGTH,
                           WINHTTP_HEADER_NAME_BY_INDEX,
                           text,
                           &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  std::uint64_t value = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    // Any non-digit (sign, space) gives 0, and the bound stops value * 10 + 9 from overflowing;
    // empty text gives 0 because the loop never runs.
    if (*c < L'0' || *c > L'9' || value > (UINT64_MAX - 9) / 10) {
      return 0;
    }
    value = value * 10 + static_cast<std::uint64_t>(*c - L'0');
  }
  return value;
}

}  // namespace

UrlParts crack_url(const std::string& url) {
  std::wstring wide = utf8_to_wide(url);
  wchar_t scheme[kSchemeChars] = {};
  wchar_t host[kHostChars] = {};
  wchar_t path[kPathChars] = {};
  wchar_t extra[kExtraChars] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = kSchemeChars;
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostChars;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathChars;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kExtraChars;
  // Length 0: the text is NUL-terminated. No flags: nothing is escaped or unescaped.
  if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
    throw NetworkError("无法解析服务器地址。");
  }
  UrlParts result;
  // Lowercasing lets the check against L"https" below accept any letter case.
  result.scheme = ascii_lower_wide(scheme);
  result.host = ascii_lower_wide(host);
  // WinHttpCrackUrl gives the scheme's default port when the URL names none.
  result.port = parts.nPort;
  result.path = path[0] == L'\0' ? std::wstring(L"/") : std::wstring(path);
  result.path += extra;
  return result;
}

HttpResponse http_request(const std::string& method,
                          const std::string& url,
                          const std::optional<std::string>& body,
                          std::int32_t timeout_seconds,
                          std::uint64_t max_bytes) {
  const UrlParts parts = crack_url(url);
  // Any scheme but "https" gets a plain connection.
  const bool secure = parts.scheme == L"https";

  InternetHandle session(WinHttpOpen(kHttpUserAgent,
                                     WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS,
                                     0));
  if (!session) {
    throw NetworkError("WinHttpOpen failed");
  }
  // Zero or negative seconds become one second; above 2147483 seconds the milliseconds would
  // overflow, so they are held at INT32_MAX. For example, 30 gives 30000 ms for resolving,
  // connecting, sending and receiving.
  const std::int32_t seconds = std::max<std::int32_t>(timeout_seconds, 1);
  const int timeout_ms = seconds > INT32_MAX / 1000 ? INT32_MAX : seconds * 1000;
  WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);

  InternetHandle connection(WinHttpConnect(session.get(), parts.host.c_str(), parts.port, 0));
  if (!connection) {
    throw NetworkError("无法连接服务器。");
  }
  const std::wstring wide_method = utf8_to_wide(method);
  InternetHandle request(WinHttpOpenRequest(connection.get(),
                                            wide_method.c_str(),
                                            parts.path.c_str(),
                                            nullptr,
                                            WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    throw NetworkError("无法创建网络请求。");
  }
  // The session's receive time-out does not bound the wait for the response headers on every
  // WinHTTP (Wine's does not): the request carries the same limit for them.
  DWORD header_timeout = static_cast<DWORD>(timeout_ms);
  WinHttpSetOption(request.get(),
                   WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                   &header_timeout,
                   sizeof(header_timeout));

  BOOL sent;
  if (body) {
    static constexpr wchar_t kJsonHeader[] = L"Content-Type: application/json";
    // The body is handed over entirely in the send call: the same length is both the optional data
    // and the total length.
    const DWORD length = static_cast<DWORD>(body->size());
    sent = WinHttpSendRequest(request.get(),
                              kJsonHeader,
                              static_cast<DWORD>(-1L),
                              const_cast<char*>(body->data()),
                              length,
                              length,
                              0);
  } else {
    sent = WinHttpSendRequest(
        request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  }
  if (!sent || !WinHttpReceiveResponse(request.get(), nullptr)) {
    // Read at once, before any other call can overwrite the error of the step that failed.
    const DWORD code = GetLastError();
    throw NetworkError("网络请求失败（错误 " + std::to_string(code) + "）。");
  }

  HttpResponse response;
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  // When the status cannot be read, response.status keeps HttpResponse's default.
  if (WinHttpQueryHeaders(request.get(),
                          WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX,
                          &status,
                          &status_size,
                          WINHTTP_NO_HEADER_INDEX)) {
    response.status = static_cast<std::int32_t>(status);
  }

  // Reserving the announced length (never more than the cap allows) keeps a large body in one
  // allocation: growing by doubling would briefly hold half as much again.
  const std::uint64_t cap = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
  // The cap is one byte past max_bytes, so an over-long body can be detected: with max_bytes 100
  // and a Content-Length of 5000, 101 bytes are reserved.
  const std::uint64_t announced = std::min(content_length(request.get()), cap);
  // The max_size check keeps reserve from throwing on a huge announced length.
  if (announced > 0 && announced <= response.body.max_size()) {
    response.body.reserve(static_cast<std::size_t>(announced));
  }

  std::string buffer(kReadBufferBytes, '\0');
  for (;;) {
    DWORD available = 0;
    // A failed query or zero available ends the body; what was read so far is returned.
    if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) {
      break;
    }
    while (available > 0) {
      const DWORD wanted = std::min(available, kReadBufferBytes);
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), buffer.data(), wanted, &got) || got == 0) {
        break;  // ends this pass; the next availability query tells whether more will come
      }
      available -= got;
      // Appending at most `room` keeps the body at or below cap: with max_bytes 100, 90 bytes held
      // and 20 read, 11 are kept, the size becomes 101, and over_limit is set.
      const std::uint64_t room = cap - response.body.size();
      response.body.append(buffer.data(),
                           static_cast<std::size_t>(std::min<std::uint64_t>(got, room)));
      if (response.body.size() > max_bytes) {
        // The rest of the response is not read; closing the request drops the connection.
        response.over_limit = true;
        return response;
      }
    }
  }
  return response;
}

HttpResponse http_get(const std::string& url,
                      std::int32_t timeout_seconds,
                      std::uint64_t max_bytes) {
  // A GET sends no body, so no Content-Type header goes with it.
  return http_request("GET", url, std::nullopt, timeout_seconds, max_bytes);
}

}  // namespace mml
