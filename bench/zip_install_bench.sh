#!/usr/bin/env bash
# The ZIP install benchmark: install_zip_package (Windows build, under Wine, timed inside the
# program so that Wine's start is not counted) of a package of 2,000 files and 200 MiB, against
# a native `unzip` of the same archive (timed as a whole process) into the same file system.
# Three runs each, alternating; prints both medians and their ratio, whose target is at most 2.
#
#   bench/zip_install_bench.sh <zip_install_bench.exe> <work folder>
#
# Needs the Wine prefix of scripts/wine-env.sh running (wine_start).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/wine-env.sh"
exe=$1
work=$2
mkdir -p "$work"
package="$work/package.zip"
target="$work/target"
python3 "$root/bench/make_bench_zip.py" "$package"

# A Linux path as Wine's drive Z: shows it.
windows_path() {
  local path
  path="$(realpath -m "$1")"
  echo "Z:${path//\//\\}"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

install_runs=()
unzip_runs=()
for _ in 1 2 3; do
  rm -rf "$target" && mkdir -p "$target"
  start=$(now_ms)
  unzip -q "$package" -d "$target"
  unzip_runs+=($(($(now_ms) - start)))

  rm -rf "$target" && mkdir -p "$target"
  line="$("$WINE64" "$exe" "$(windows_path "$package")" "$(windows_path "$target")" \
    Quorlin_V1.5.0/Quorlin_V1.5.0.exe 1.5.0)"
  echo "  $line"
  install_runs+=("$(sed -E 's/.*install_ms=([0-9.]+).*/\1/' <<<"$line")")
done
rm -rf "$target"

median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
install_ms="$(median "${install_runs[@]}")"
unzip_ms="$(median "${unzip_runs[@]}")"
awk -v a="$install_ms" -v b="$unzip_ms" 'BEGIN {
  printf "install_zip_package %.0f ms, unzip %.0f ms (medians of 3): install / unzip %.2f (target <= 2)\n",
         a, b, a / b
}'
