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

source "$root/scripts/windows-build.sh"
windows_build Quorlin_MCP_Server quorlin_standin

work="$(mktemp -d "${TMPDIR:-/tmp}/quorlin-demo.XXXXXX")"
mkdir -p "$work/data" "$work/apps"
cp "$root"/tests/data/mml/*.txt "$work/data/"
cp "$build/tests/standin/Quorlin.exe" "$work/apps/Quorlin.exe"

source "$root/scripts/wine-env.sh"
wine_use_kept_prefix "$cache/wine-run"
# The stand-in takes its time over each export step, so that the polls show the progress rise.
export QUORLIN_STANDIN_DELAY_MS="${QUORLIN_STANDIN_DELAY_MS:-700}"

node "$root/scripts/demo.mjs" "$WINE64" "$exe" "$work"
