#!/usr/bin/env bash
# Installs what building and running the program needs (scripts/packages.txt; the tests'
# tools are left to test.sh), builds the program alone, and starts it on the sample data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" packages.txt
echo "building tableclip in $build ..."
log=$(mktemp)
# Without the tests: their tools (GoogleTest, Qt Test) need not be there.
TARGET=tableclip "$root/scripts/build.sh" -DBUILD_TESTING=OFF >"$log" 2>&1 ||
  { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"
exec "$build/bin/tableclip"
