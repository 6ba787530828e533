#!/usr/bin/env bash
# Builds the Google Benchmark programs in a native Release tree and runs each of them once.
# For every pair of benchmarks named BM_<X>Mml and BM_<X>Nlohmann it then prints the ratio of
# their MB/s (above 1.0 means ours is faster).
#
#   scripts/bench.sh [build-dir] [benchmark options...]
#
# The build dir defaults to build/bench in the clone; options go to every benchmark program,
# for example --benchmark_filter=Parse or --benchmark_repetitions=3.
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

# Request rate of the MCP server (Windows build, under a private Wine prefix) against the MCP
# reference server, both over stdio. Needs the npm packages of tests/interop (scripts/setup.sh)
# and the server target of the Windows build in the tree scripts/test.sh uses.
echo "== mcp_rps"
win_build="${QUORLIN_BUILD_DIR:-$root/build}/windows"
if ! {
  bash "$root/scripts/setup.sh" &&
    { [[ -f "$win_build/build.ninja" ]] ||
        cmake -S "$root" -B "$win_build" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
          -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
          -DCMAKE_BUILD_TYPE=Release -DQUORLIN_WERROR=ON >/dev/null; } &&
    cmake --build "$win_build" --target Quorlin_MCP_Server >/dev/null
}; then
  echo "mcp_rps: building the Windows server failed" >&2
  status=1
elif ! (
  source "$root/scripts/wine-env.sh"
  wine_start
  trap wine_stop EXIT
  node "$root/bench/mcp_rps.mjs" --exe "$win_build/mcp_server/Quorlin_MCP_Server_V2.1.10.exe"
); then
  status=1
fi

# run_process against a bare CreateProcessW + WaitForSingleObject of the same test child, both
# in one Windows program under one private Wine prefix: medians, means and their ratio. Its own
# Windows tree, because the benchmark needs QUORLIN_BENCH there.
echo "== process_bench"
proc_build="${QUORLIN_BUILD_DIR:-$root/build}/windows-bench"
if ! {
  bash "$root/scripts/setup.sh" &&
    cmake -S "$root" -B "$proc_build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
      -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON >/dev/null &&
    cmake --build "$proc_build" --target process_bench >/dev/null
}; then
  echo "process_bench: building failed" >&2
  status=1
elif ! (
  source "$root/scripts/wine-env.sh"
  wine_start
  trap wine_stop EXIT
  "$WINE64" "$proc_build/core/process_bench.exe"
); then
  status=1
fi
exit "$status"
