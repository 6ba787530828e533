// download_latest_parser of a 256 MiB EXE body from the local HTTPS server, under Wine: wall
// time of the call. bench/download_bench.sh starts the server, runs this program under
// /usr/bin/time for its peak resident memory (Wine reports the current values as the peak ones
// through GetProcessMemoryInfo), then fetches the same URL with curl plus sha256sum and prints
// the ratio of the two times.
//
// Prints "download_ms=<ms> body_bytes=<n> url=<url>" on its last line.

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_win32.h"
#include "core/release.h"
#include "core/text.h"
#include "tests/https/local_release_service.h"
#include "tests/support/temp_dir.h"

int main() {
  constexpr std::int64_t kBodyBytes = 256LL << 20;
  try {
    mml::test::reset();
    mml::JsonValue route = mml::JsonValue::make_object();
    route.set("path", "/bench/Quorlin_V1.5.0.exe");
    route.set("size", kBodyBytes);
    route.set("prefix", "MZ");
    const mml::test::ServedBody body = mml::test::serve(route);
    mml::JsonValue exe = mml::JsonValue::make_object();
    exe.set("available", true);
    exe.set("download_url", body.url);
    exe.set("sha256", body.sha256);
    exe.set("version", "1.5.0");
    mml::test::serve_manifest(exe);

    const mml::test::ScopedTempDir dir;
    const auto start = bench::Clock::now();
    const mml::JsonValue result =
        mml::download_latest_parser(mml::wide_to_utf8(dir.path().wstring()));
    const double elapsed = bench::milliseconds_since(start);
    if (result.get_string("code", "") != "downloaded") {
      std::fprintf(stderr, "unexpected result: %s\n", result.dump().c_str());
      return 1;
    }
    std::printf("download_ms=%.0f body_bytes=%lld url=%s\n", elapsed, kBodyBytes, body.url.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
