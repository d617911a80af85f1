#!/usr/bin/env bash
# The installer under wine, silently, as an administrator's script runs it: its version
# resource; installed into Program Files (the 64-bit one) with a complete uninstall entry
# in the 64-bit registry view and a Start menu entry; refused, with nothing changed, while
# the installed tableclip.exe runs; installed again over itself; uninstalled, leaving
# nothing of its own (files, registry keys) and the user's aliases.ini as it was; and
# installed into a folder of the user's choice (/D=), whose tableclip.exe then passes the
# end-to-end test (tableclip_windows_e2e.sh) with no DLL but the folder's own, and
# uninstalled from there. Prints the sizes: the installer, the installed folder, the
# size the uninstall entry states.
# Usage: installer_check.sh <installer.exe> <clipboard_text.exe> <wine_run.sh>
#        <tableclip_windows_e2e.sh> <version>
set -euo pipefail
installer=$(realpath "$1") reader=$2 wine_run=$3 e2e=$4 version=$5
. "$(dirname "$0")/wine_session.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
extra_cleanup() { [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true; }
# Displays of its own: the end-to-end test it runs takes 90 to 140.
start_display 141 190
# Plain wine, as the installer's user has it: no DLL of the build's dependency prefix
# on its search path.
boot_wine

# The installer's own version resource, as Explorer's Details show it.
resource=$(wrestool -x --raw -t16 "$installer" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n' |
  sed '/^$/d')
for pair in "ProductName=Tableclip" "ProductVersion=$version" "FileVersion=$version" \
  "CompanyName=tableclip maintainers"; do
  grep -A1 "${pair%%=*}\$" <<<"$resource" | tail -n1 | grep -qx "${pair#*=}" ||
    fail "installer version resource: ${pair%%=*} is not ${pair#*=}"
done
echo "ok: the installer's version resource"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tableclip'
# value NAME [VIEW]: "TYPE DATA" of the uninstall entry's NAME.
value() {
  wine reg query "$key" /v "$1" "/reg:${2:-64}" 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { $1 = ""; sub(/^ +/, ""); print }'
}
# run_installer ARGS...: the installer's exit status.
run_installer() { local rc=0; wine "$installer" /S "$@" >/dev/null 2>&1 || rc=$?; echo "$rc"; }
# uninstall FOLDER: the uninstaller started silently (it runs from a copy of itself and
# returns at once); waits until it has removed the folder.
uninstall() {
  wine "$(winepath -w "$1/Uninstall.exe")" /S >/dev/null 2>&1
  await test ! -e "$1" || fail "the uninstall left $(find "$1" | head -n 5)"
}
# listing FOLDER: every file's path, size and time.
listing() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort); }

appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -n1)
mkdir -p "$appdata/tableclip"
printf '[DBDEMOS]\r\npath = C:\\nowhere\r\n' >"$appdata/tableclip/aliases.ini"
cp "$appdata/tableclip/aliases.ini" "$tmp/aliases.before"
folder="$WINEPREFIX/drive_c/Program Files/tableclip"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tableclip.lnk"

[ "$(run_installer)" = 0 ] || fail "the installer failed"
[ -f "$folder/tableclip.exe" ] || fail "nothing in C:\\Program Files\\tableclip"
[ ! -e "$WINEPREFIX/drive_c/Program Files (x86)/tableclip" ] || fail "installed as 32-bit"
# The licence its page showed, and the shipped libraries' own.
[ "$(head -c 3 "$folder/LICENSE.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "no LICENSE.txt with a byte order mark"
for f in qt6-base icu sqlite3 libpq gcc-runtime mingw-w64 versions; do
  [ -s "$folder/licenses/$f.txt" ] || fail "no licenses\\$f.txt"
done
[ -f "$menu" ] || fail "no Start menu entry"
installed_kib=$(du -sk "$folder" | cut -f1)
while IFS='|' read -r name want; do
  got=$(value "$name")
  [ "$got" = "$want" ] || fail "uninstall entry $name: '$got', not '$want'"
done <<EOF_VALUES
DisplayName|REG_SZ Tableclip
DisplayVersion|REG_SZ $version
Publisher|REG_SZ tableclip maintainers
DisplayIcon|REG_SZ C:\\Program Files\\tableclip\\tableclip.exe
InstallLocation|REG_SZ C:\\Program Files\\tableclip
UninstallString|REG_SZ "C:\\Program Files\\tableclip\\Uninstall.exe"
QuietUninstallString|REG_SZ "C:\\Program Files\\tableclip\\Uninstall.exe" /S
NoModify|REG_DWORD 0x1
NoRepair|REG_DWORD 0x1
EOF_VALUES
stated=$(value EstimatedSize)
[[ $stated == "REG_DWORD 0x"* ]] || fail "EstimatedSize: '$stated'"
stated_kib=$((${stated#REG_DWORD }))
[ $((stated_kib * 10)) -ge $((installed_kib * 9)) ] && [ $((stated_kib * 10)) -le $((installed_kib * 11)) ] ||
  fail "EstimatedSize $stated_kib KiB against $installed_kib KiB installed"
[ -z "$(value DisplayName 32)" ] || fail "an uninstall entry in the 32-bit view"
echo "ok: installed into Program Files, its uninstall entry complete"
echo "sizes: installer $(($(stat -c %s "$installer") / 1024)) KiB, installed $installed_kib KiB, stated $stated_kib KiB"

# While tableclip.exe runs from the folder the installer changes nothing and says so.
wine "$folder/tableclip.exe" >/dev/null 2>&1 &
app_pid=$!
await sh -c 'xdotool search --onlyvisible --name "^(Tableclip|データをクリップボードへコピー)\$" | grep -q .' ||
  fail "the installed tableclip.exe shows no window"
listing "$folder" >"$tmp/before"
rc=$(run_installer)
[ "$rc" != 0 ] || fail "installed over a running tableclip.exe, reported as success"
listing "$folder" >"$tmp/after"
cmp -s "$tmp/before" "$tmp/after" || fail "the refused install changed the folder: $(diff "$tmp/before" "$tmp/after" | head -n 5)"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "ok: refused (status $rc) while tableclip.exe ran, nothing changed"

[ "$(run_installer)" = 0 ] || fail "the install over the last one failed"
[ -f "$folder/tableclip.exe" ] && [ "$(value DisplayVersion)" = "REG_SZ $version" ] ||
  fail "the install over the last one is incomplete"
echo "ok: installed again over itself"

uninstall "$folder"
[ ! -e "$menu" ] || fail "the Start menu entry stayed"
[ -z "$(value DisplayName)" ] || fail "the uninstall entry stayed"
! wine reg query 'HKLM\Software\tableclip' /reg:64 >/dev/null 2>&1 || fail "HKLM\\Software\\tableclip stayed"
! wine reg query 'HKCU\Software\tableclip' >/dev/null 2>&1 || fail "HKCU\\Software\\tableclip stayed"
cmp -s "$appdata/tableclip/aliases.ini" "$tmp/aliases.before" || fail "the user's aliases.ini changed"
echo "ok: uninstalled, nothing left but the user's aliases.ini"

# A folder of the user's choice, and the program installed there end to end, with the
# DLLs of that folder alone.
chosen="$tmp/chosen/tableclip"
[ "$(run_installer "/D=$(winepath -w "$tmp")\\chosen\\tableclip")" = 0 ] ||
  fail "the install into a chosen folder failed"
[ -f "$chosen/tableclip.exe" ] || fail "nothing in the chosen folder"
"$e2e" "$chosen/tableclip.exe" "$reader" "$wine_run" "$tmp/no-dependencies" |
  sed 's/^/  installed: /'
uninstall "$chosen"
echo "ok: the installed program end to end, uninstalled from the chosen folder"
echo "1 passed, 0 failed"
