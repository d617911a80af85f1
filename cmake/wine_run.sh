#!/bin/sh
# wine_run.sh DEPS WINEPREFIX PROGRAM [ARGS...]: runs a program of a Windows build under
# wine, the way the toolchain's CMAKE_CROSSCOMPILING_EMULATOR does (the build's tools,
# ctest's test discovery and the tests): with the DLLs of the dependency prefix DEPS and
# of the MinGW runtime on wine's search path, Qt's plugins from DEPS, and the wine
# prefix WINEPREFIX, made on first use (one maker at a time). WINEPREFIX in the
# environment wins over the argument; wine's own chatter is off unless WINEDEBUG says.
set -eu
deps=$1
prefix=$2
shift 2
export WINEPREFIX="${WINEPREFIX:-$prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="Z:$deps/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
export QT_PLUGIN_PATH="Z:$deps/plugins"
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -e "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 && wineserver -w; }
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
