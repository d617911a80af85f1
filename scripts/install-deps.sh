#!/usr/bin/env bash
# Installs the Debian packages of the lists given (names in scripts/, or paths; default
# packages.txt, what building and running the program needs) that are missing, through
# sudo when not run as root. Without sudo it says what to install and how, and fails.
# While another program holds apt's or dpkg's lock (a desktop's updater, right after it
# boots), it waits, saying so, up to TABLECLIP_APT_WAIT seconds (default 300), trying
# again every TABLECLIP_APT_POLL seconds (default 5).
#   scripts/install-deps.sh [LIST...]      e.g. packages.txt packages-test.txt
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=(packages.txt)
wanted=()
for list in "${lists[@]}"; do
  case $list in */*) ;; *) list=$here/$list ;; esac
  mapfile -t -O ${#wanted[@]} wanted < <(grep -v '^#' "$list" | sed '/^$/d')
done

# Whether package $1 is installed: unpacked and configured, or only waiting for its
# triggers to run (dpkg's triggers-pending and triggers-awaited).
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  case ${status##* } in
    installed | triggers-pending | triggers-awaited) return 0 ;;
  esac
  return 1
}

missing=()
for p in "${wanted[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing Debian packages: ${missing[*]}" >&2
    echo "install-deps.sh: there is no sudo here; as root, run:" \
      "apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi

# Runs apt-get "$@", again while another program holds the lock, up to the wait's end.
apt_get() {
  local deadline=$((SECONDS + ${TABLECLIP_APT_WAIT:-300})) said="" errors status
  errors=$(mktemp)
  while true; do
    status=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
    if [ $status -eq 0 ] || ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$errors" >&2
      echo "install-deps.sh: apt or dpkg is still busy (another program holds its lock);" \
        "try again once it has finished" >&2
      rm -f "$errors"
      return 1
    fi
    if [ -z "$said" ]; then
      echo "install-deps.sh: apt or dpkg is busy (another program holds its lock);" \
        "waiting up to $((deadline - SECONDS)) s" >&2
      said=yes
    fi
    sleep "${TABLECLIP_APT_POLL:-5}"
  done
}

echo "installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
