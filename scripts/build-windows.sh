#!/usr/bin/env bash
# Cross-builds tableclip for 64-bit Windows with MinGW-w64 (posix threads).
#
# Stages, each skipped when its result is already there:
#   1. tools: the packages of scripts/packages-windows.txt, through apt-get (as root, or
#      through sudo), and a deb-src entry beside the machine's deb entries when it has none;
#   2. dependencies: ICU, SQLite, libpq and qtbase, built from Debian's source packages
#      into a cache outside the work tree,
#        ${TABLECLIP_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tableclip-windows}/<key>/
#      where <key> hashes the source package versions, the MinGW compiler and runtime
#      versions, the native Qt host tools' version and this script's recipe version, so a
#      change of any of them builds a new cache and an unchanged machine reuses the old one;
#      GoogleTest for the unit tests comes from Debian's googletest package (its sources in
#      /usr/src/googletest), built into the same prefix, stamped with its version;
#   3. the program: configured with cmake/mingw-w64.cmake (unit tests on), built in
#      BUILD_DIR, installed into BUILD_DIR/deploy/tableclip and given the DLLs and Qt
#      plugins it needs there, all stripped of their debug sections: a folder that runs as it stands (tableclip.exe, its DLLs,
#      platforms/, styles/, sample/customer.db), the content of the zip.
# Dependencies land in <key>/prefix (headers, import libraries, DLLs in bin/, Qt plugins,
# pkg-config files); cmake/mingw-w64.cmake with -DTABLECLIP_WINDOWS_PREFIX=<key>/prefix
# finds them.  The last line printed is the path of tableclip.exe in the deployed folder
# (with --deps-only: the cache prefix).
#
# Environment: TABLECLIP_WINDOWS_CACHE (cache root), JOBS (default: the cores, at most
# 8), BUILD_DIR (the program's build tree, default build-windows/ in the work tree, for
# the program stage), KEEP_WORK=1 (keep the temporary trees and logs of the builds).
# Usage: scripts/build-windows.sh [--deps-only | --check | --deploy EXE | CMAKE-ARGS...]
#   CMAKE-ARGS   (-D...) go to the program's configure, e.g. -DTABLECLIP_WERROR=ON;
#   --deps-only  stops after the cache stage;
#   --deploy EXE copies beside EXE the DLLs and Qt plugins it needs (deploy_windows);
#   --check      builds scripts/windows_check (Qt Widgets, SQLite, ICU, libpq) against the
#                cache, deploys it and runs it under wine on a virtual display
#                (CHECK_SCREENSHOT=file.png: a picture of that display as it shows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here="$root/scripts"
# Bump when a build recipe below changes, so that old caches are not reused.
recipe=2
cores=$(nproc)
jobs=${JOBS:-$((cores < 8 ? cores : 8))}
host=x86_64-w64-mingw32
cache_root=${TABLECLIP_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tableclip-windows}
source_packages=(icu sqlite3 postgresql-15 qt6-base)
usage="usage: $0 [--deps-only | --check | --deploy EXE | -D...]"
mode=all
case ${1:-} in
--deps-only | --check | --deploy) mode=$1; shift ;;
-D* | "") ;;
*) echo "$usage" >&2; exit 2 ;;
esac

say() { printf '== %s\n' "$*" >&2; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- 1. tools -----------------------------------------------------------------------
# Copies the machine's deb entries as deb-src into a file of our own, once, so that
# apt-get source works on a machine set up for binaries only.
add_deb_src() {
  local own=/etc/apt/sources.list.d/tableclip-deb-src.sources
  [ -e "$own" ] && return 1
  if grep -qsE '^\s*Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
    grep -qsE '^\s*deb-src\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    return 1
  fi
  local entries=""
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && entries+=$(sed -E 's/^(\s*Types:).*/\1 deb-src/' "$f")$'\n\n'
  done
  if [ -z "$entries" ] && [ -e /etc/apt/sources.list ]; then
    entries=$(sed -nE 's/^\s*deb\s+/deb-src /p' /etc/apt/sources.list)
    own=/etc/apt/sources.list.d/tableclip-deb-src.list
  fi
  [ -n "$entries" ] || { echo "no apt entries to derive deb-src from" >&2; exit 1; }
  say "adding deb-src entries: $own"
  printf '%s\n' "$entries" | $sudo tee "$own" >/dev/null
}

install_tools() {
  local updated=""
  if add_deb_src; then
    $sudo apt-get update -qq
    updated=1
  fi
  local wanted missing=() p
  mapfile -t wanted < <(grep -v '^#' "$here/packages-windows.txt" | sed '/^$/d')
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
  # The source lists come with the first update after the deb-src entry appeared.
  if [ -z "$updated" ] && ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    $sudo apt-get update -qq
  fi
}

# --- 2. dependencies ----------------------------------------------------------------
key_text() {
  # The .dsc files that apt-get source would fetch, e.g. "qt6-base_6.4.2+dfsg-10.dsc";
  # read from the local lists, no network.
  apt-get source --print-uris "${source_packages[@]}" 2>/dev/null |
    awk '$2 ~ /\.dsc$/ {print "source " $2}'
  echo "compiler $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" \
    "$($host-g++-posix -dumpmachine)"
  echo "runtime $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
  echo "host-qt $(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
  echo "recipe $recipe"
}

# Fetches and unpacks a source package into the current directory; when the newest
# version's files are not to be had (a security update whose sources are missing), the
# next older version is taken.  Prints the unpacked directory.
fetch_source() {
  local pkg=$1 v
  for v in $(apt-cache showsrc --only-source "$pkg" | awk '/^Version:/ {print $2}' |
    sort -u | sort -rV); do
    if apt-get source --download-only -qq "$pkg=$v" >/dev/null 2>&1; then
      dpkg-source --no-check -x "${pkg}_${v#*:}.dsc" >&2
      echo "$pkg $v" >>"$key_dir/versions.txt"
      find . -maxdepth 1 -mindepth 1 -type d -name "${pkg}-*" | head -n1
      return
    fi
    say "$pkg $v: sources not available, trying an older version"
  done
  echo "no source of $pkg could be fetched" >&2
  exit 1
}

cross_env() {
  export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib" \
    STRIP="$host-strip" RC="$host-windres" WINDRES="$host-windres" DLLTOOL="$host-dlltool"
}

build_icu() {
  local src
  src=$(fetch_source icu)
  src=$(cd "$src" && pwd)/source
  mkdir native cross
  # The cross build runs the native build's tools to make its data.
  (cd native && env -u CC -u CXX "$src/configure" --disable-tests --disable-samples \
    --disable-extras >/dev/null && make -j"$jobs" >/dev/null)
  (cd cross && cross_env && CFLAGS="-O2" CXXFLAGS="-O2 -std=gnu++17" \
    "$src/configure" --host=$host --with-cross-build="$PWD/../native" --prefix="$prefix" \
    --disable-tests --disable-samples --disable-extras --disable-tools >/dev/null &&
    make -j"$jobs" >/dev/null && make install >/dev/null)
}

build_sqlite() {
  local src flags
  src=$(fetch_source sqlite3)
  src=$(cd "$src" && pwd)
  # Debian's compile-time options (among them column metadata, which the program needs).
  flags=$(make -s -f - print-flags <<MK
include $src/debian/rules
print-flags:
	@echo \$(CFLAGS) \$(CPPFLAGS)
MK
  )
  mkdir amalgamation && (cd amalgamation && "$src/configure" >/dev/null &&
    make -j"$jobs" sqlite3.c >/dev/null)
  echo "$flags" >sqlite3-flags.txt
  (cd amalgamation && $host-gcc-posix -O2 $(windows_sqlite_flags "$flags") -shared sqlite3.c \
    -o sqlite3.dll -Wl,--out-implib,libsqlite3.dll.a)
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  cp amalgamation/sqlite3.dll "$prefix/bin/"
  cp amalgamation/libsqlite3.dll.a "$prefix/lib/"
  cp amalgamation/sqlite3.h amalgamation/sqlite3ext.h "$prefix/include/"
  local version
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' amalgamation/sqlite3.h)
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}

# Keeps Debian's SQLite options (-DSQLITE_...), less its hardening flags for Linux.
windows_sqlite_flags() {
  local f
  for f in $1; do
    case $f in -DSQLITE_*) echo "$f" ;; esac
  done
}

build_libpq() {
  local src
  src=$(fetch_source postgresql-15)
  src=$(cd "$src" && pwd)
  mkdir pg && (cd pg && cross_env && "$src/configure" --host=$host --prefix="$prefix" \
    --without-readline --without-zlib --without-icu --without-openssl --without-gssapi \
    --without-ldap --disable-nls >/dev/null &&
    make -C src/interfaces/libpq -j"$jobs" >/dev/null &&
    make -C src/include install >/dev/null &&
    make -C src/interfaces/libpq install >/dev/null)
  # libpq.dll imports ws2_32 and secur32 itself, but the program waits on libpq's socket
  # with poll, which is WSAPoll from ws2_32 on Windows; the .pc lists ws2_32 for
  # --static only, so it goes into Libs here.
  sed -i -E 's/^(Libs:.*)$/\1 -lws2_32 -lsecur32/' "$prefix/lib/pkgconfig/libpq.pc"
}

build_googletest() {
  cross_env
  cmake -S /usr/src/googletest -B gtest -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTABLECLIP_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
    -DINSTALL_GTEST=ON >/dev/null
  cmake --build gtest -j"$jobs" >/dev/null
  cmake --install gtest >/dev/null
}

build_qtbase() {
  local src
  src=$(fetch_source qt6-base)
  src=$(cd "$src" && pwd)
  # Every top-level window's placement asks Direct3D 9 for the GPU (a placement rule for
  # OpenGL windows, QTBUG-50371), which loads the display driver's 3D part at the first
  # show: under wine some 85 MiB of software GL. No window here is an OpenGL one (OpenGL
  # is off), so the rule is kept to OpenGL windows.
  local window=src/plugins/platforms/windows/qwindowswindow.cpp
  grep -q "if (!w || w->type() != Qt::Window)$" "$src/$window" ||
    { echo "$window: the placement rule to patch is not there" >&2; exit 1; }
  sed -i 's/if (!w || w->type() != Qt::Window)$/if (!w || w->type() != Qt::Window || w->surfaceType() != QSurface::OpenGLSurface)/' \
    "$src/$window"
  # Widgets on the native windows platform plugin and style; what the program does not
  # use is off to save build time.  OpenGL is off (with it qwindowswindow.cpp does not
  # build in this version), direct2d stays (the platform plugin links it), tablet events
  # are off (the source tarball has no wintab headers).
  cmake -S "$src" -B qt -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DTABLECLIP_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DBUILD_WITH_PCH=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_testlib=ON -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_system_sqlite=OFF >qt-configure.log
  cmake --build qt -j"$jobs" >qt-build.log
  cmake --install qt >/dev/null
}

dependency_done() { [ -e "$key_dir/stamps/$1" ]; }

build_dependency() {
  local dep=$1 work start
  dependency_done "$dep" && return
  work=$(mktemp -d "${TMPDIR:-/tmp}/tableclip-windows-$dep.XXXXXX")
  say "building $dep in $work"
  start=$(date +%s)
  local before
  before=$(du -sk "$prefix" 2>/dev/null | cut -f1 || echo 0)
  # Compiler chatter goes to a log that is shown when the build fails.  The subshell
  # stands outside any condition so that set -e holds inside it.
  set +e
  (set -e; cd "$work"; "build_$dep") >"$work/build.log" 2>&1
  local rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 40 "$work/build.log" >&2
    echo "building $dep failed (status $rc); log and trees: $work" >&2
    exit $rc
  fi
  local seconds=$(($(date +%s) - start))
  local kib=$(($(du -sk "$prefix" | cut -f1) - ${before:-0}))
  echo "$dep $seconds s $((kib / 1024)) MiB" >>"$key_dir/times.txt"
  say "$dep built in $seconds s, $((kib / 1024)) MiB installed"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  touch "$key_dir/stamps/$dep"
}

build_dependencies() {
  local key
  key=$(key_text | sha256sum | cut -c1-16)
  key_dir="$cache_root/$key"
  prefix="$key_dir/prefix"
  mkdir -p "$key_dir/stamps"
  # One builder per cache at a time; a second run waits and then finds it filled.
  exec 9>"$key_dir/lock"
  flock 9
  if [ ! -e "$key_dir/complete" ]; then
    key_text >"$key_dir/key.txt"
    local dep
    for dep in icu sqlite libpq qtbase; do build_dependency "$dep"; done
    touch "$key_dir/complete"
  fi
  # Stamped with its version, so that a cache filled before it came gains it, and a new
  # googletest package is built again.
  local gtest_stamp
  gtest_stamp=googletest-$(dpkg-query -W -f='${Version}' googletest)
  if ! dependency_done "$gtest_stamp"; then
    build_dependency googletest
    mv "$key_dir/stamps/googletest" "$key_dir/stamps/$gtest_stamp"
  fi
  flock -u 9
  say "dependencies: $prefix"
}

# --- deployment ----------------------------------------------------------------------
# deploy_windows EXE: copies beside EXE (into its folder) the DLLs it needs, found by
# walking the import tables from the exe through the cache's prefix and the MinGW
# runtime, plus the Qt plugins that Qt loads by name at run time (platforms/qwindows.dll,
# styles/qwindowsvistastyle.dll) and what they need.  Needs $prefix (build_dependencies).
# For the check program that is Qt6Core, Qt6Gui, Qt6Widgets, icuuc72, icuin72, icudt72
# (ICU's data), sqlite3, libpq, libstdc++-6, libgcc_s_seh-1 and libwinpthread-1.
deploy_windows() {
  local exe=$1 dir
  dir=$(dirname "$exe")
  local search=("$prefix/bin" "$(dirname "$($host-g++-posix -print-libgcc-file-name)")"
    /usr/$host/lib)
  mkdir -p "$dir/platforms" "$dir/styles"
  cp "$prefix/plugins/platforms/qwindows.dll" "$dir/platforms/"
  cp "$prefix"/plugins/styles/*.dll "$dir/styles/" 2>/dev/null || true
  $host-strip "$dir"/platforms/*.dll "$dir"/styles/*.dll
  local queue=("$exe" "$dir"/platforms/*.dll "$dir"/styles/*.dll) seen=" " f dll d found
  while [ ${#queue[@]} -gt 0 ]; do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $($host-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
      case $seen in *" ${dll,,} "*) continue ;; esac
      seen+="${dll,,} "
      # Import tables name DLLs in any case (libpq's says LIBPQ.dll); Windows' own
      # DLLs are found nowhere here and stay out.
      for d in "${search[@]}"; do
        found=$(find "$d" -maxdepth 1 -iname "$dll" -print -quit)
        if [ -n "$found" ]; then
          cp "$found" "$dir/"
          # Without their debug sections: a third of the download and of the installed size.
          $host-strip "$dir/$(basename "$found")"
          queue+=("$dir/$(basename "$found")")
          break
        fi
      done
    done
  done
}

# deploy_licences FOLDER: the program's licence (LICENSE.txt, UTF-8 with a byte order mark
# and CR LF, as Notepad and the installer's licence page read it) and, in licenses/, the
# licence of every library deploy_windows ships, from the Debian packages of the same
# sources, with the source versions the cache was built from.
deploy_licences() {
  local folder=$1 name pkg
  { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$root/LICENSE"; } >"$folder/LICENSE.txt"
  mkdir -p "$folder/licenses"
  for name in qt6-base:libqt6core6 icu:libicu72 sqlite3:libsqlite3-0 libpq:libpq5 \
    gcc-runtime:gcc-mingw-w64-base mingw-w64:mingw-w64-common; do
    pkg=${name#*:}
    [ -f "/usr/share/doc/$pkg/copyright" ] ||
      { echo "no licence text of $pkg (/usr/share/doc/$pkg/copyright)" >&2; exit 1; }
    sed 's/$/\r/' "/usr/share/doc/$pkg/copyright" >"$folder/licenses/${name%%:*}.txt"
  done
  sed 's/$/\r/' "$key_dir/versions.txt" >"$folder/licenses/versions.txt"
}

# --- the check program ---------------------------------------------------------------
run_check() {
  local build
  build=$(mktemp -d "${TMPDIR:-/tmp}/tableclip-windows-check.XXXXXX")
  cmake -S "$here/windows_check" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DTABLECLIP_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" >/dev/null
  mkdir -p "$build/deploy"
  cp "$build/windows_check.exe" "$build/deploy/"
  deploy_windows "$build/deploy/windows_check.exe"
  say "deployed: $(cd "$build/deploy" && find . -name '*.dll' | sort | tr '\n' ' ')"
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local shot=()
  [ -z "${CHECK_SCREENSHOT:-}" ] || shot=("$(realpath -m "$CHECK_SCREENSHOT")")
  # wine's lines about the display going away as xvfb-run ends are no news.
  xvfb-run -a -s "-screen 0 1024x768x24" wine "$build/deploy/windows_check.exe" "${shot[@]}" \
    2> >(grep -v "^X connection" >&2) | tr -d "\r"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$build"
}

# --- 3. the program --------------------------------------------------------------------
build_program() {
  local build=${BUILD_DIR:-$root/build-windows}
  build=$(realpath -m "$build")
  say "configuring the program in $build"
  cmake -S "$root" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DTABLECLIP_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON "$@" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
  rm -f "$build.configure.log"
  say "building"
  cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
    { grep -E -A5 'error|FAILED' "$build/build.log" | head -n 60 >&2; exit 1; }
  local folder="$build/deploy/tableclip"
  rm -rf "$folder"
  # Stripped, as the zip and the installer ship it; the build tree keeps its symbols.
  cmake --install "$build" --prefix "$folder" --strip >/dev/null
  deploy_windows "$folder/tableclip.exe"
  deploy_licences "$folder"
  say "deployed: $folder"
  echo "$folder/tableclip.exe"
}

install_tools
build_dependencies
case $mode in
--deps-only) echo "$prefix" ;;
--check) run_check ;;
--deploy) deploy_windows "$(realpath "${1:?--deploy needs the .exe}")" ;;
all) build_program "$@" ;;
esac
