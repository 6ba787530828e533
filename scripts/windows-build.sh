# Sourced by the scripts that build Windows programs on demand (run-server, demo, skill-package).
#
#   source scripts/windows-build.sh; windows_build TARGET...
#
# windows_build installs what is missing (scripts/setup.sh), configures build/windows the way
# scripts/test.sh does when it has not been configured yet, so that all of them share one tree,
# and builds the targets. Everything it prints goes to standard error.

windows_build() {
  local root build
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${QUORLIN_BUILD_DIR:-$root/build}/windows"
  {
    bash "$root/scripts/setup.sh" &&
      if [[ ! -f "$build/build.ninja" ]]; then
        cmake -S "$root" -B "$build" -G Ninja \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
          -DMINGW_STAGING_PREFIX="$(bash "$root/scripts/setup.sh" --print-prefix)" \
          -DCMAKE_BUILD_TYPE=Release -DQUORLIN_WERROR=ON
      fi &&
      cmake --build "$build" --target "$@"
  } >&2
}
