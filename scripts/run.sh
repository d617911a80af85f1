#!/usr/bin/env bash
# Installs what is missing, builds the program alone, and starts it on the sample data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
echo "building tableclip in $build ..."
log=$(mktemp)
TARGET=tableclip "$root/scripts/build.sh" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
exec "$build/bin/tableclip"
