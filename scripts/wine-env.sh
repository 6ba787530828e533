# Sourced by the scripts that run Windows programs: a private, headless Wine prefix with a
# persistent server, made by wine_start and removed by wine_stop.
#
#   source scripts/wine-env.sh; wine_start; ...; wine_stop
#
# The scripts for people (run-server, demo) use one kept prefix instead, made once:
#
#   source scripts/wine-env.sh; wine_use_kept_prefix DIR

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_start() {
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  export WINEPREFIX="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorlin-wine.XXXXXX")}"
  mkdir -p "$WINEPREFIX"
  # A persistent server first: without it every process start pays for a new server.
  "$WINESERVER" -p
  "$WINE64" wineboot -u >/dev/null 2>&1
  # No debugger on a crash: a crashing test program then exits at once.
  "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
}

wine_stop() {
  [[ -n "${WINEPREFIX:-}" ]] || return 0
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  unset WINEPREFIX
}

# Uses the prefix DIR, made on the first call and kept between runs, with Wine starting and
# stopping its server on demand (one program at a time uses it).
wine_use_kept_prefix() {
  local prefix=$1
  if [[ ! -f "$prefix/.quorlin-ready" ]]; then
    echo "[quorlin] creating the Wine prefix $prefix (once)" >&2
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wine_start "$prefix" >&2
    # wine_start leaves a persistent server behind: stop it, later runs start their own.
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
    touch "$prefix/.quorlin-ready"
  fi
  export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
}
