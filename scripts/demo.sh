#!/usr/bin/env bash
# Shows the whole workflow in one step: builds the server and the stand-in parser program of the
# Windows build (build/windows, the tree scripts/test.sh uses), starts the server over stdio under
# Wine and drives it like an MCP client through initialize, mml_status, mml_preflight,
# mml_scan_start, polls of mml_job_status, a report choice, mml_parse_start and the polls that
# show its progress, printing every request and result. At the end it lists the CSV files that
# the stand-in wrote. Inputs are the sample MML files of tests/data/mml, copied into a fresh
# folder under /tmp, which is kept so that the files can be looked at.
#
#   bash scripts/demo.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORLIN_BUILD_DIR:-$root/build}/windows"
cache="${QUORLIN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorlin}"
exe="$build/mcp_server/Quorlin_MCP_Server_V2.1.10.exe"

{
  bash "$root/scripts/setup.sh"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
      -DCMAKE_BUILD_TYPE=Release -DQUORLIN_WERROR=ON
  fi
  cmake --build "$build" --target Quorlin_MCP_Server quorlin_standin
} >&2

work="$(mktemp -d "${TMPDIR:-/tmp}/quorlin-demo.XXXXXX")"
mkdir -p "$work/data" "$work/apps"
cp "$root"/tests/data/mml/*.txt "$work/data/"
cp "$build/tests/standin/Quorlin.exe" "$work/apps/Quorlin.exe"

source "$root/scripts/wine-env.sh"
prefix="$cache/wine-run"
if [[ ! -f "$prefix/.quorlin-ready" ]]; then
  echo "[demo] creating the Wine prefix $prefix (once)" >&2
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wine_start "$prefix" >&2
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  touch "$prefix/.quorlin-ready"
fi
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The stand-in takes its time over each export step, so that the polls show the progress rise.
export QUORLIN_STANDIN_DELAY_MS="${QUORLIN_STANDIN_DELAY_MS:-700}"

node "$root/scripts/demo.mjs" "$WINE64" "$exe" "$work"
