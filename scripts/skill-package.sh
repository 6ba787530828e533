#!/usr/bin/env bash
# Makes the skill package from the Windows build: build/windows/package/quorlin-veltane (SKILL.md,
# the skill program in "scripts", Quorlin_MCP_Server_V2.1.10.exe in "assets") and
# build/windows/package/quorlin-veltane.zip. Installs and configures what is missing first, in
# the build tree that scripts/test.sh uses. Prints the two paths.
#
#   bash scripts/skill-package.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORLIN_BUILD_DIR:-$root/build}/windows"

source "$root/scripts/windows-build.sh"
windows_build skill_package

echo "$build/package/quorlin-veltane"
echo "$build/package/quorlin-veltane.zip"
