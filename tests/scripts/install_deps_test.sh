#!/usr/bin/env bash
# scripts/install-deps.sh against stand-ins for dpkg-query, apt-get and id on a PATH of
# their own (and without sudo): which packages count as installed, what a user without
# sudo is told, and the wait while another program holds apt's lock.
# Usage: install_deps_test.sh <install-deps.sh>
set -euo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The tools the script needs, and nothing else of the system's (so no sudo).
mkdir "$tmp/bin"
for tool in bash env grep sed cat rm mktemp sleep dirname; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
# dpkg-query -W -f='${Status}' NAME: the status written in $tmp/status/NAME, else unknown.
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
name=${!#}
[ -f "$FAKE/status/$name" ] || { echo "dpkg-query: no packages found matching $name" >&2; exit 1; }
cat "$FAKE/status/$name"
SH
# apt-get: logs its arguments; refuses with the lock's message while $FAKE/busy counts down.
cat >"$tmp/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$FAKE/apt.log"
busy=$(cat "$FAKE/busy" 2>/dev/null || echo 0)
if [ "$busy" -gt 0 ]; then
  echo $((busy - 1)) >"$FAKE/busy"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  exit 100
fi
SH
# id -u: $FAKE_UID.
printf '#!/usr/bin/env bash\necho "$FAKE_UID"\n' >"$tmp/bin/id"
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/apt-get" "$tmp/bin/id"

# Each case: its name, the statuses (NAME=STATUS;..., a missing one unknown to dpkg), the
# user, how many tries the lock refuses, the wait allowed, the exit status expected,
# the apt-get install expected ("-": none), and a text its stderr must hold ("": any).
cases=(
  "installed, or waiting for triggers|a=install ok installed;b=install ok triggers-pending;c=install ok triggers-awaited;d=hold ok installed|0|0|300|0|-|"
  "half-configured, config files only and unknown|a=install ok installed;b=install ok half-configured;c=deinstall ok config-files|0|0|300|0|install -y -qq --no-install-recommends b c d|"
  "no sudo: what to run as root|a=install ok installed|1000|0|300|1|-|as root, run: apt-get update && apt-get install --no-install-recommends b c d"
  "no sudo, nothing missing|a=install ok installed;b=install ok installed;c=install ok installed;d=install ok installed|1000|0|300|0|-|"
  "a busy lock: waits, saying so|a=install ok installed|0|2|300|0|install -y -qq --no-install-recommends b c d|waiting up to"
  "a lock busy past the wait|a=install ok installed|0|5|0|1|-|still busy"
)
printf 'a\n# a comment\n\nb\n' >"$tmp/list1"
printf 'c\nd\n' >"$tmp/list2"
for c in "${cases[@]}"; do
  IFS='|' read -r name statuses uid busy wait expected_status expected_install expected_said <<<"$c"
  rm -rf "$tmp/fake" && mkdir -p "$tmp/fake/status"
  IFS=';' read -ra entries <<<"$statuses"
  for entry in "${entries[@]}"; do echo "${entry#*=}" >"$tmp/fake/status/${entry%%=*}"; done
  echo "$busy" >"$tmp/fake/busy"
  status=0
  FAKE=$tmp/fake FAKE_UID=$uid TABLECLIP_APT_WAIT=$wait TABLECLIP_APT_POLL=0 PATH="$tmp/bin" \
    "$script" "$tmp/list1" "$tmp/list2" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected_status" ] ||
    fail "$name: exit status $status, not $expected_status ($(cat "$tmp/err"))"
  install=$(grep '^install' "$tmp/fake/apt.log" 2>/dev/null || echo -)
  [ "$install" = "$expected_install" ] || fail "$name: apt-get '$install', not '$expected_install'"
  if [ -n "$expected_said" ]; then
    grep -qF -- "$expected_said" "$tmp/err" || fail "$name: no '$expected_said' in: $(cat "$tmp/err")"
  fi
  echo "ok: $name"
done
echo "PASS"
