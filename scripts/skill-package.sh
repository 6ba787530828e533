#!/usr/bin/env bash
# Makes the skill package from the Windows build: build/windows/package/quorlin-veltane (the
# skill program in "scripts", Quorlin_MCP_Server_V2.1.10.exe in "assets") and
# build/windows/package/quorlin-veltane.zip. Installs and configures what is missing first, in
# the build tree that scripts/test.sh uses. Prints the two paths.
#
#   bash scripts/skill-package.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORLIN_BUILD_DIR:-$root/build}/windows"

{
  bash "$root/scripts/setup.sh"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
      -DCMAKE_BUILD_TYPE=Release -DQUORLIN_WERROR=ON
  fi
  cmake --build "$build" --target skill_package
} >&2

echo "$build/package/quorlin-veltane"
echo "$build/package/quorlin-veltane.zip"
