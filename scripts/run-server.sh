#!/usr/bin/env bash
# Starts the MCP server over stdio under Wine, for trying it by hand: paste a JSON-RPC line such
# as an initialize request and the reply appears; end the input (Ctrl-D) to stop it. Builds what is
# missing first (scripts/setup.sh, then the server target of the Windows build in build/windows,
# the tree scripts/test.sh uses). The Wine prefix is private and kept between runs in
# ~/.cache/quorlin/wine-run. Standard output carries the server's protocol output only; the
# build's and Wine's messages go to standard error.
#
#   bash scripts/run-server.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORLIN_BUILD_DIR:-$root/build}/windows"
cache="${QUORLIN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorlin}"
exe="$build/mcp_server/Quorlin_MCP_Server_V2.1.10.exe"

{
  bash "$root/scripts/setup.sh"
  if [[ ! -f "$build/build.ninja" ]]; then
    # The same configuration as scripts/test.sh, so that both share one build tree.
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
      -DCMAKE_BUILD_TYPE=Release -DQUORLIN_WERROR=ON
  fi
  cmake --build "$build" --target Quorlin_MCP_Server
} >&2

source "$root/scripts/wine-env.sh"
prefix="$cache/wine-run"
if [[ ! -f "$prefix/.quorlin-ready" ]]; then
  echo "[run-server] creating the Wine prefix $prefix (once)" >&2
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wine_start "$prefix" >&2
  # wine_start leaves a persistent wineserver behind; this prefix is used one server at a time,
  # so let Wine start and stop its server on demand from now on.
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  touch "$prefix/.quorlin-ready"
fi

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
echo "[run-server] $exe under Wine; paste one JSON-RPC message per line, Ctrl-D ends" >&2
if [[ -t 0 || -t 1 || -t 2 ]]; then
  # A Windows program started from a terminal gets a Wine console instead of plain handles: it
  # takes over line editing (Enter does not end a line, Ctrl-D does not end the input) and
  # wraps the output in cursor escape sequences. Pipes on all three handles keep the terminal's
  # own line editing and the bytes as the server wrote them.
  set -o pipefail
  cat | { "$WINE64" "$exe" 2>&1 1>&3 | cat >&2; } 3>&1 | cat
else
  exec "$WINE64" "$exe"
fi
