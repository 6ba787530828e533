#!/usr/bin/env bash
# Builds and runs every benchmark. First the native Google Benchmark programs in a Release tree
# (for every pair named BM_<X>Mml and BM_<X>Nlohmann it prints the ratio of their MB/s, above
# 1.0 meaning ours is faster), then the Windows benchmarks under a private Wine prefix.
#
#   scripts/bench.sh [build-dir] [benchmark options...]
#
# The native build dir defaults to build/bench in the clone; options go to every native
# benchmark program, for example --benchmark_filter=Parse or --benchmark_repetitions=3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
shift || true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON \
  -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

status=0
for program in "$build"/bench/*_bench; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  out="$(mktemp)"
  if ! "$program" "$@" | tee "$out"; then
    status=1
  fi
  # Throughput is printed as bytes_per_second=<number><k|M|G>/s.
  awk '
    function bytes(field,   n, unit) {
      if (!match(field, /bytes_per_second=[0-9.]+[kMG]?\/s/)) return 0
      n = substr(field, RSTART + 17, RLENGTH - 19)
      unit = substr(n, length(n), 1)
      if (unit == "k") return n * 1e3
      if (unit == "M") return n * 1e6
      if (unit == "G") return n * 1e9
      return n + 0
    }
    /^BM_/ { speed[$1] = bytes($0) }
    END {
      for (name in speed) {
        if (name !~ /Mml$/) continue
        other = substr(name, 1, length(name) - 3) "Nlohmann"
        if (speed[other] > 0) printf "%s / %s: %.2f\n", name, other, speed[name] / speed[other]
      }
    }' "$out"
  rm -f "$out"
done

# The Windows benchmarks: one Release tree with QUORLIN_BENCH, one private Wine prefix.
#   process_bench  run_process against a bare CreateProcessW + WaitForSingleObject of the test child
#   locator_bench  locate_parser_exe against a plain two-level directory walk of 10,000 files
#   status_bench   one mml_status round trip against two bare process starts of a trivial program
#   download_bench download_latest_parser of 256 MiB from the local HTTPS server against curl
#                  plus sha256sum of the same URL, and its peak memory (bench/download_bench.sh)
#   mcp_rps        requests per second of the server against the MCP reference server, over stdio
#                  (needs the npm packages of tests/interop, installed by scripts/setup.sh)
#   zip_install    install_zip_package of 2,000 files and 200 MiB against a native unzip
win_build="${QUORLIN_BUILD_DIR:-$root/build}/windows-bench"
echo "== Windows benchmarks (under Wine)"
if ! {
  bash "$root/scripts/setup.sh" &&
    cmake -S "$root" -B "$win_build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
      -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON >/dev/null &&
    cmake --build "$win_build" -j "$(nproc)" \
      --target Quorlin_MCP_Server process_bench locator_bench status_bench download_bench \
      install_test_ca zip_install_bench >/dev/null
}; then
  echo "building the Windows benchmarks failed" >&2
  exit 1
fi
(
  source "$root/scripts/wine-env.sh"
  wine_start
  trap wine_stop EXIT
  run() { echo "== $1"; shift; "$@" || status=1; }
  run process_bench "$WINE64" "$win_build/core/process_bench.exe"
  run locator_bench "$WINE64" "$win_build/bench/locator_bench.exe"
  run status_bench "$WINE64" "$win_build/tests/e2e/status_bench.exe"
  run download_bench bash "$root/bench/download_bench.sh" "$win_build"
  run mcp_rps node "$root/bench/mcp_rps.mjs" \
    --exe "$win_build/mcp_server/Quorlin_MCP_Server_V2.1.10.exe"
  run zip_install bash "$root/bench/zip_install_bench.sh" "$win_build/bench/zip_install_bench.exe" \
    "$win_build/zip_bench"
  exit "$status"
) || status=1
exit "$status"
