#!/bin/sh
# wine.sh PREFIX PROGRAM [ARGUMENTS...] runs a Windows program under Wine in the prefix PREFIX;
# wine.sh PREFIX --start boots the prefix and starts a wine server that stays until
# wine.sh PREFIX --stop. Without a running server each program would boot Wine anew, seconds a
# test, and sometimes hang.
set -eu
export WINEPREFIX="$1"
shift
# Quiet, no window, no offer to install Mono or Gecko, no menu entries in the user's home, and no
# debugger: a crash must end the program with its exception code, which winedbg would turn into 0.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

case "${1-}" in
  --start)
    mkdir -p "$WINEPREFIX"
    # A server left by an interrupted run may not be persistent: replace it.
    wineserver -k 2>/dev/null || true
    # The server and the programs that wineboot leaves running hold no pipe of the caller's, which
    # ctest would otherwise wait on until they end.
    log="$WINEPREFIX/start.log"
    if ! { wineserver -p && wine wineboot -i; } </dev/null >"$log" 2>&1; then
      cat "$log" >&2
      exit 1
    fi
    ;;
  --stop)
    exec wineserver -k
    ;;
  *)
    exec wine "$@"
    ;;
esac
