#!/usr/bin/env bash
# End-to-end test of tableclip.exe under wine on a display of its own: the window and
# its caption, the three copies (Ctrl+C, Ctrl+Shift+C, Ctrl+Alt+C) read back from the
# Windows clipboard by clipboard_text.exe and compared code unit by code unit (wine's
# bridge to the X11 clipboard would change the line breaks), the text still there after
# Alt+F4 has ended the program, the error box for an alias whose directory is missing,
# tables on a network share (also named in a UTF-16 aliases.ini), the box for a NUL in a
# field, and the user's own regional formats.
# Usage: tableclip_windows_e2e.sh <tableclip.exe in its deployed folder> <clipboard_text.exe>
#        <wine_run.sh> <dependency prefix>
set -euo pipefail
app=$1 reader=$2 wine_run=$3 deps=$4
. "$(dirname "$0")/wine_session.sh"

start_display 90 140
boot_wine run

appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -n1)
[ -n "$appdata" ] || fail "no AppData\\Roaming in the wine prefix"
mkdir -p "$appdata/tableclip" "$tmp/data"
# Wide columns, so that the Japanese does not depend on the ANSI code page.
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company NVARCHAR(40), Notes NTEXT);
INSERT INTO customer VALUES (1, '株式会社テスト',
  'lf' || char(10) || 'cr' || char(13) || 'crlf' || char(13, 10) || 'end');
INSERT INTO customer VALUES (2, 'say "hi"', 'a' || char(9) || 'b');
SQL
alias_to() { printf '[DBDEMOS]\r\npath = %s\r\n' "$1" >"$appdata/tableclip/aliases.ini"; }

# start_app CAPTION: the program, showing a window captioned CAPTION.
start_app() { show_app "$1" "no window '$1'"; }

# read_clipboard FILE: the clipboard's CF_UNICODETEXT into FILE.
read_clipboard() { run "$reader" "Z:$1" >/dev/null 2>&1; }
# expect_text NAME KEYS TEXT: KEYS in the window put exactly TEXT (printf escapes) on
# the clipboard, as UTF-16.
expect_text() {
  printf "$3" | iconv -f UTF-8 -t UTF-16LE >"$tmp/want"
  expect_copy "$1" "$2" "$tmp/want"
}

alias_to "Z:$tmp/data"
start_app 'データをクリップボードへコピー'
row1='1\t株式会社テスト\t"lf\ncr\rcrlf\r\nend"\r\n'
row2='2\t"say ""hi"""\t"a\tb"\r\n'
expect_text "Ctrl+C: tab, current record" ctrl+c "$row1"
expect_text "Ctrl+Shift+C: tab, to the end" ctrl+shift+c "$row1$row2"
expect_text "Ctrl+Alt+C: comma, current record" ctrl+alt+c '1,株式会社テスト,"lf\ncr\rcrlf\r\nend"\r\n'

# Alt+F4 ends the program; the last copy stays on the clipboard.
xdotool key --window "$main" alt+F4
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app_pid" 2>/dev/null || fail "Alt+F4 did not end the program"
printf '1,株式会社テスト,"lf\ncr\rcrlf\r\nend"\r\n' | iconv -f UTF-8 -t UTF-16LE >"$tmp/want"
read_clipboard "$tmp/got" && cmp -s "$tmp/got" "$tmp/want" || fail "the text did not outlive the program"
echo "ok: the text stays after the program ended"

# An alias whose directory is missing: the error box, captioned after the executable.
alias_to 'C:\nowhere'
start_app Tableclip
[ "$(xdotool getwindowname "$main")" = Tableclip ] || fail "box caption $(xdotool getwindowname "$main")"
echo "ok: the error box captioned Tableclip"
stop_app

# A table on a network share, named as a share and as a long name.
mkdir -p "$WINEPREFIX/dosdevices/unc/fileserver"
ln -s "$tmp/data" "$WINEPREFIX/dosdevices/unc/fileserver/data"
for share in '\\fileserver\data' '\\?\UNC\fileserver\data'; do
  alias_to "$share"
  start_app 'データをクリップボードへコピー'
  expect_text "Ctrl+C on the share $share" ctrl+c "$row1"
  stop_app
done
# The same share in an aliases.ini that Notepad saved as "Unicode" (UTF-16 LE, its BOM).
alias_to '\\fileserver\data'
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$appdata/tableclip/aliases.ini"; } >"$tmp/unicode.ini"
mv "$tmp/unicode.ini" "$appdata/tableclip/aliases.ini"
start_app 'データをクリップボードへコピー'
expect_text "Ctrl+C on the share from a UTF-16 aliases.ini" ctrl+c "$row1"
stop_app

# A NUL in a field: the copy is refused with the box and the clipboard keeps what it had,
# rather than a paste cut at the NUL.
mkdir "$tmp/zero"
sqlite3 "$tmp/zero/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company NVARCHAR(40));
INSERT INTO customer VALUES (1, 'one'), (2, 'tw' || char(0) || 'o'), (3, 'three');
SQL
alias_to "Z:$tmp/zero"
start_app 'データをクリップボードへコピー'
expect_text "Ctrl+C before the NUL" ctrl+c '1\tone\r\n'
xdotool key --window "$main" ctrl+shift+c
await xdotool search --onlyvisible --name '^Tableclip$' >/dev/null || fail "no box for the NUL"
read_clipboard "$tmp/got" && cmp -s "$tmp/got" "$tmp/want" ||
  fail "a NUL changed the clipboard: $(od -An -c "$tmp/got" | head -c 200)"
echo "ok: a NUL is refused with the box, the clipboard kept"
stop_app

# The user's own regional formats.
user_formats
mkdir "$tmp/regional"
sqlite3 "$tmp/regional/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Credit FLOAT, LastInvoiceDate DATETIME);
INSERT INTO customer VALUES (1, 1.5, '2026-12-21 07:05:09');
SQL
alias_to "Z:$tmp/regional"
start_app 'データをクリップボードへコピー'
expect_text "Ctrl+C in the user's formats" ctrl+c '1\t1,5\t"2026-12-21 07:05:09"\r\n'
stop_app
echo "1 passed, 0 failed"
