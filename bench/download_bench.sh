#!/usr/bin/env bash
# The verified download benchmark, run by scripts/bench.sh inside its Wine prefix: starts the
# local HTTPS server (tests/https) for the Windows bench tree, trusts its CA in the prefix, runs
# download_bench.exe (download_latest_parser of a 256 MiB EXE body), then fetches the same URL
# with curl and hashes it with sha256sum, and prints the ratio of the two wall times (target at
# most 1.5) and the peak private bytes against the body plus 64 MiB.
#
#   bench/download_bench.sh <windows-bench-build-dir>      (WINE64 and WINEPREFIX set)
set -euo pipefail

build=${1:?Windows bench build dir}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="$(sed -n 's/^QUORLIN_TEST_HTTPS_PORT:STRING=//p' "$build/CMakeCache.txt")"
state="$build/bench-https"
work="$(mktemp -d)"
trap 'bash "$root/tests/https/https_server.sh" stop "$state"; rm -rf "$work"' EXIT

bash "$root/tests/https/https_server.sh" start "$state" "$port" "$((port + 1))" >/dev/null
"$WINE64" "$build/tests/https/install_test_ca.exe" "Z:$state/ca.der"

line="$("$WINE64" "$build/bench/download_bench.exe" | tr -d '\r' | tail -n 1)"
ours_ms="$(sed -E 's/.*download_ms=([0-9]+).*/\1/' <<<"$line")"
peak="$(sed -E 's/.*peak_bytes=([0-9]+).*/\1/' <<<"$line")"
body="$(sed -E 's/.*body_bytes=([0-9]+).*/\1/' <<<"$line")"
url="$(sed -E 's/.*url=([^ ]+).*/\1/' <<<"$line")"

start=$(date +%s%N)
curl -sS --fail --cacert "$state/ca.crt" -o "$work/body" "$url"
sha256sum "$work/body" >/dev/null
curl_ms=$((($(date +%s%N) - start) / 1000000))

echo "download_latest_parser 256 MiB: ${ours_ms} ms; curl + sha256sum: ${curl_ms} ms"
awk -v a="$ours_ms" -v b="$curl_ms" 'BEGIN { printf "download / (curl + sha256sum): %.2f (target <= 1.5)\n", a / b }'
awk -v p="$peak" -v b="$body" 'BEGIN {
  printf "peak private bytes: %.1f MiB; body + 64 MiB: %.1f MiB (%s)\n", p / 1048576,
         (b + 67108864) / 1048576, p <= b + 67108864 ? "within" : "over" }'
