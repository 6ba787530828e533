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

source "$root/scripts/windows-build.sh"
windows_build Quorlin_MCP_Server

source "$root/scripts/wine-env.sh"
wine_use_kept_prefix "$cache/wine-run"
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
