#!/usr/bin/env bash
# The real executable through XWayland (Qt on xcb) in a Wayland session, on a headless
# sway: the compositor's window manager owns CLIPBOARD_MANAGER but keeps nothing, so the
# keeper keeps the text after the window has closed, for X programs (xclip) and Wayland
# programs (wl-paste) alike, until another program copies.
# Usage: xwayland_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"
command -v xclip >/dev/null || skip "no xclip (Debian package xclip)"
command -v Xwayland >/dev/null || skip "no Xwayland (Debian package xwayland)"

# sway's XWayland, started on the first X client, accepts the compositor's user alone.
swaymsg "exec echo \$DISPLAY >$tmp/home/display" >/dev/null
await test -s "$tmp/home/display" || fail "sway has no X display"
x_display=$(cat "$tmp/home/display")
as_x_client=(env)
if [ "$(id -u)" -eq 0 ]; then
  as_x_client=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$tmp/home"
               XDG_RUNTIME_DIR="$tmp/run")
fi
app_for_nobody
x_clipboard() { "${as_x_client[@]}" DISPLAY="$x_display" timeout 30 xclip -o -selection clipboard 2>/dev/null; }

mkdir -p "$tmp/data"
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30));
INSERT INTO customer VALUES (1221, 'Kato Trading'), (1231, '山田　商店');
SQL
text='1221\t"Kato Trading"\r\n1231\t山田　商店\r\n'
alias_to "$tmp/data"
chmod -R a+rX "$tmp/data" "$tmp/config"

# The session's variables as a desktop sets them: both displays, Qt told to use X11.
"${as_x_client[@]}" DISPLAY="$x_display" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" QT_QPA_PLATFORM=xcb \
  XDG_CONFIG_HOME="$tmp/config" LC_ALL=C.UTF-8 "$app" >"$tmp/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
await window_shown "$main_title" || fail "main window did not open: $(cat "$tmp/app.log")"
copy_and_read key "${ctrl_shift_c[@]}"
expect_bytes "Ctrl+Shift+C through XWayland, read by a Wayland program" "$text"

close_main
await app_ended || fail "the program did not end"
keeper=$(our_keeper) || fail "no keeper: $(cat "$tmp/app.log")"
pids+=($keeper)
clipboard >"$tmp/out"
expect_bytes "after the window has closed, read by a Wayland program" "$text"
x_clipboard >"$tmp/out"
expect_bytes "after the window has closed, read by an X program" "$text"
wl-copy 'other program'
await sh -c "! kill -0 $keeper 2>/dev/null" || fail "the keeper stayed after another program copied"
echo "ok: the keeper ended when another program copied"
echo "PASS"
