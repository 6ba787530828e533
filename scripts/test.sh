#!/usr/bin/env bash
# Builds both builds and runs every test: the native build (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers' bounded runs) and the Windows build under a private
# Wine prefix. Both builds compile every benchmark program too, so that a change that breaks one
# fails here; scripts/bench.sh runs them. Ends with one line "N passed, N failed". CI and people
# run the same script.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORLIN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
cd "$root"

bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }
prefix="$(bash scripts/setup.sh --print-prefix)"

werror=ON
configure_native() {
  cmake -S . -B "$build/native" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=Debug -DQUORLIN_SANITIZE=ON -DQUORLIN_FUZZ=ON -DQUORLIN_BENCH=ON \
    -DQUORLIN_WERROR=$werror >/dev/null
}
configure_windows() {
  cmake -S . -B "$build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMINGW_STAGING_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON \
    -DQUORLIN_WERROR=$werror >/dev/null
}

configure_native && cmake --build "$build/native" -j "$jobs" || { echo "native build failed" >&2; exit 1; }
configure_windows && cmake --build "$build/windows" -j "$jobs" || { echo "Windows build failed" >&2; exit 1; }

passed=0
failed=0
# Runs ctest in one build tree and adds its counts to the totals.
run_ctest() {
  local dir=$1 label=$2 out
  shift 2
  out="$(mktemp)"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "$@" 2>&1 | tee "$out"
  # Attempts that failed before a later attempt passed, named so that they stay visible.
  if grep -qE '\*\*\*(Failed|Exception|Timeout)' "$out"; then
    echo "[$label] attempts that failed (a test that passed on its second attempt counts as passed):"
    grep -E '\*\*\*(Failed|Exception|Timeout)' "$out" | sed -E 's/ \.{3,}/ /'
  fi
  local line total bad
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)"
  if [[ -z "$line" ]]; then
    echo "[$label] ctest gave no summary" >&2
    failed=$((failed + 1))
  else
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$out"
}

echo "== native tests (ASan/UBSan) =="
run_ctest "$build/native" native

echo "== Windows tests under Wine =="
source scripts/wine-env.sh
wine_start
trap wine_stop EXIT
# Under Wine, CreateProcessW now and then fails with ERROR_INTERNAL_ERROR (1359) while many
# processes start at once, in the product's starts as in the tests' own; a Windows test that
# fails gets one more attempt, and the failed attempt is listed above the totals.
run_ctest "$build/windows" windows --repeat until-pass:2
wine_stop
trap - EXIT

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
