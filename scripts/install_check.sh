#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and checks what a desktop sees: the
# files in their places, the menu entry and the AppStream data valid, and the installed
# program starting on its own sample data under Xvfb, copying its first row, and the row
# staying on the clipboard from the installed keeper once the window has closed. Then
# builds the Debian package and checks what it holds, and that a build without the tests
# configures without GoogleTest and Qt Test.
# Usage: scripts/install_check.sh [BUILD_DIR]   (default build/, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
. "$root/tests/e2e/display.sh" 1024x768x24
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANG=C.UTF-8

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tableclip libexec/tableclip/tableclip-keeper share/tableclip/sample/customer.db \
  share/applications/tableclip.desktop share/icons/hicolor/scalable/apps/tableclip.svg \
  share/metainfo/tableclip.metainfo.xml; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/tableclip.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/tableclip.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$prefix/share/metainfo/tableclip.metainfo.xml"; fail "metainfo"; }
echo "ok: installed files, desktop entry and metainfo"

# No alias file: the built-in DBDEMOS must find the installed sample.
mkdir -p "$tmp/config"
first=$(sqlite3 "$prefix/share/tableclip/sample/customer.db" 'select CustNo from customer limit 1')
XDG_CONFIG_HOME="$tmp/config" "$prefix/bin/tableclip" >"$tmp/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
window=$(window_named 'データをクリップボードへコピー') || fail "the installed program shows no window: $(cat "$tmp/app.log")"
clipboard() { timeout 30 xclip -o -selection clipboard 2>/dev/null; }
copied() { clipboard >"$tmp/out" && head -c "${#first}" "$tmp/out" | grep -qx "$first"; }
xdotool mousemove --window "$window" 68 15 click 1
await copied || fail "the first sample row was not copied: $(od -c "$tmp/out" | head -3)"
if xdotool search --onlyvisible --name '^Tableclip$' >/dev/null 2>&1; then
  fail "error box on the sample data: $(cat "$tmp/app.log")"
fi
cp "$tmp/out" "$tmp/row"
python3 "$root/tests/support/x11.py" close "$window"
await eval '! kill -0 $app_pid 2>/dev/null' || fail "the installed program did not end"
clipboard >"$tmp/out" && cmp -s "$tmp/out" "$tmp/row" || fail "the copy did not outlive the window"
keeper=$prefix/libexec/tableclip/tableclip-keeper
keepers() { for p in /proc/[0-9]*; do [ "$(readlink "$p/exe" 2>/dev/null)" = "$keeper" ] && echo "${p#/proc/}"; done; true; }
[ -n "$(keepers)" ] || fail "the installed keeper does not run"
echo "ok: the installed program copies from its sample, and its keeper keeps the copy"
printf x | xclip -i -selection clipboard  # another program copies: the keeper ends
await eval '[ -z "$(keepers)" ]' || fail "the installed keeper did not end when another program copied"

(cd "$build" && cpack -G DEB >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls -t "$build"/tableclip_*.deb | head -n 1)
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$tmp/contents"
for f in ./usr/bin/tableclip ./usr/libexec/tableclip/tableclip-keeper \
  ./usr/share/tableclip/sample/customer.db ./usr/share/applications/tableclip.desktop \
  ./usr/share/icons/hicolor/scalable/apps/tableclip.svg ./usr/share/metainfo/tableclip.metainfo.xml; do
  grep -qx "$f" "$tmp/contents" || fail "$f is not in $(basename "$deb")"
done
dpkg-deb -f "$deb" Depends | grep -q libqt6gui6 || fail "the package does not depend on Qt"
echo "ok: $(basename "$deb")"

cmake -S "$root" -B "$tmp/no-tests" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$tmp/no-tests.log" 2>&1 || { cat "$tmp/no-tests.log"; fail "no configuring without the tests"; }
grep -q Qt6Test_DIR:PATH=/ "$tmp/no-tests/CMakeCache.txt" && fail "a build without the tests looks for Qt Test"
echo "ok: a build without the tests needs neither GoogleTest nor Qt Test"
