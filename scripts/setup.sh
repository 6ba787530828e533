#!/usr/bin/env bash
# Installs everything both builds need, on a fresh Debian machine or an old one: Debian packages,
# then GoogleTest and libzip cross-built for mingw into a cache folder outside the clone (keyed by
# the recipe, so CI on the same machine reuses it), then the npm packages of the client tests.
# Idempotent: whatever is already present is skipped.
#
#   scripts/setup.sh                 install what is missing
#   scripts/setup.sh --print-prefix  print the mingw staging prefix and exit
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${QUORLIN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorlin}"
gtest_version=1.12.1
libzip_version=1.7.3-1
prefix="$cache/mingw-gtest$gtest_version-libzip$libzip_version-r1"

if [[ "${1:-}" == --print-prefix ]]; then
  echo "$prefix"
  exit 0
fi

log() { echo "[setup] $*" >&2; }

packages=(
  cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64
  googletest libgtest-dev libgmock-dev libzip-dev
  clang-14 libclang-rt-14-dev libbenchmark-dev nlohmann-json3-dev python3 unzip
  openssl curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  log "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  log "installing nodejs and npm"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q nodejs npm
fi

# Dependencies for mingw, staged once per recipe.
if [[ ! -f "$prefix/.complete" ]]; then
  log "building GoogleTest and libzip for mingw into $prefix"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  stage="$prefix.partial"
  rm -rf "$stage"
  toolchain=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage"
             -DMINGW_STAGING_PREFIX="$stage")

  cmake -S /usr/src/googletest -B "$work/gtest" "${toolchain[@]}" -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$work/gtest" >/dev/null
  cmake --install "$work/gtest" >/dev/null

  # libzip from Debian's source package, through a private apt configuration so that the
  # system's sources stay untouched.
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > "$apt_dir/parts/debian.sources"
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$apt_dir/parts/debian.list"
  fi
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::pkgcache=
            -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update -q >/dev/null
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "libzip=$libzip_version" >/dev/null \
     && dpkg-source --no-check -x "libzip_$libzip_version.dsc" libzip-src >/dev/null)
  cmake -S "$work/libzip-src" -B "$work/libzip" "${toolchain[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -Wno-dev >/dev/null
  cmake --build "$work/libzip" >/dev/null
  cmake --install "$work/libzip" >/dev/null

  touch "$stage/.complete"
  rm -rf "$prefix"
  mv "$stage" "$prefix"
  log "staged mingw dependencies"
fi

# npm packages of the MCP client tests and benchmarks, pinned by package-lock.json.
for dir in "$root/tests/interop"; do
  if [[ -f "$dir/package-lock.json" ]]; then
    stamp="$dir/node_modules/.quorlin-lock"
    if [[ ! -f "$stamp" ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      log "npm ci in ${dir#"$root"/}"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
