#!/usr/bin/env bash
# End-to-end test of tableclip.exe's ODBC engine under wine: wine's odbc32 hands every
# call to the host's driver manager (libodbc.so.2), which finds the host's SQLite driver
# in a driver manager setting of the test's own (ODBCSYSINI, never the system's). The
# same SQLite file is copied once through its table file and once through ODBC, as a
# Japanese user (code page 932: 8-bit text keeps its Japanese): the current record
# (Ctrl+C), then to the end (Ctrl+Shift+C), each read back from the Windows clipboard;
# the copy through ODBC must be the table file's, code unit by code unit.
# Exits 77 (skipped, the reason printed) when a package it needs is missing.
# Usage: tableclip_windows_odbc_e2e.sh <tableclip.exe in its deployed folder>
#        <clipboard_text.exe> <wine_run.sh> <dependency prefix>
set -euo pipefail
app=$1 reader=$2 wine_run=$3 deps=$4
skip() {
  echo "skipped tableclip_windows_odbc_e2e: $*"
  exit 77
}
for package in sqlite3 libodbc2 libsqliteodbc; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    skip "Debian package $package is not installed"
done
driver=$(dpkg-query -L libsqliteodbc | grep -m1 '/libsqlite3odbc\.so$') ||
  skip "libsqliteodbc has no libsqlite3odbc.so"

. "$(dirname "$0")/wine_session.sh"

# Wine takes its user's locale from LANG only when the system has that locale.
if LC_ALL=ja_JP.UTF-8 locale 2>&1 >/dev/null | grep -q .; then
  command -v localedef >/dev/null || skip "no ja_JP.UTF-8 locale and no localedef (Debian package locales)"
  mkdir -p "$tmp/locales"
  localedef -i ja_JP -f UTF-8 "$tmp/locales/ja_JP.UTF-8" 2>/dev/null ||
    skip "localedef cannot make ja_JP.UTF-8 (Debian package locales)"
  export LOCPATH="$tmp/locales"
fi
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 2>/dev/null  # (bash itself reads no LOCPATH)

# The driver manager's settings: the driver, and no user's DSNs.
mkdir -p "$tmp/odbc"
printf '[SQLite3 Tableclip]\nDriver = %s\n' "$driver" >"$tmp/odbc/odbcinst.ini"
: >"$tmp/odbc/odbc.ini"
export ODBCSYSINI="$tmp/odbc" ODBCINI="$tmp/odbc/odbc.ini"

start_display 90 140
boot_wine run
# The user's own formats, so that the values' texts do not rest on the locale's.
user_formats

appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -n1)
[ -n "$appdata" ] || fail "no AppData\\Roaming in the wine prefix"
mkdir -p "$appdata/tableclip" "$tmp/data"
# 8-bit and long text (the driver declares every text column so), a real and a time
# stamp. No DECIMAL: the driver declares it a VARCHAR, its values the text stored.
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(40), Notes TEXT, Credit DOUBLE,
                       LastInvoiceDate DATETIME);
INSERT INTO customer VALUES (1, '山田　商店',
  'lf' || char(10) || 'cr' || char(13) || 'crlf' || char(13, 10) || 'end', 1.5,
  '2026-12-21 07:05:09');
INSERT INTO customer VALUES (2, 'say "hi"', 'a' || char(9) || 'b', -0.25, NULL);
INSERT INTO customer VALUES (3, NULL, '', 0, '2026-01-02 00:00:00');
SQL

# start_app NAME ALIAS-LINES: the program on the alias, its window in $main.
start_app() {
  printf '[DBDEMOS]\r\n%s' "$2" >"$appdata/tableclip/aliases.ini"
  show_app 'データをクリップボードへコピー' "$1: no window"
}

row1='1\t山田　商店\t"lf\ncr\rcrlf\r\nend"\t1,5\t"2026-12-21 07:05:09"\r\n'
row2='2\t"say ""hi"""\t"a\tb"\t-0,25\t\r\n'
row3='3\t\t\t0\t2026-01-02\r\n'
printf "$row1" | iconv -f UTF-8 -t UTF-16LE >"$tmp/row1"
printf "$row1$row2$row3" | iconv -f UTF-8 -t UTF-16LE >"$tmp/all"
# Each copy changes the clipboard: the current record's, then the copy to the end.
start_app "the table file" "path = Z:$tmp/data"$'\r\n'
expect_copy "the table file, Ctrl+C" ctrl+c "$tmp/row1"
expect_copy "the table file, Ctrl+Shift+C" ctrl+shift+c "$tmp/all"
cp "$tmp/got" "$tmp/table_file_copy"
stop_app

start_app "ODBC" "driver = odbc"$'\r\n'"connection = Driver={SQLite3 Tableclip};Database=$tmp/data/customer.db"$'\r\n'
expect_copy "through ODBC, Ctrl+C" ctrl+c "$tmp/row1"
expect_copy "through ODBC, Ctrl+Shift+C: the table file's copy" ctrl+shift+c "$tmp/table_file_copy"
stop_app
echo "1 passed, 0 failed"
