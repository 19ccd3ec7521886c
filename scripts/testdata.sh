#!/usr/bin/env bash
# Prints the path of a real photograph for tests and benchmarks, extracting
# its Debian package into a cache folder first when needed (the package is
# downloaded, never installed). Usage: testdata.sh PACKAGE PATH-IN-PACKAGE
# Cache: $AMPLIORA_TESTDATA_CACHE, else build/testdata beside this script.
set -euo pipefail
pkg=$1
file=$2
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${AMPLIORA_TESTDATA_CACHE:-$root/build/testdata}
dir=$cache/$pkg
mkdir -p "$cache"
# Tests run in parallel: one process extracts a package while the others wait,
# and the folder appears under its final name only when it is complete.
exec 9>"$cache/.lock-$pkg"
flock 9
if [ ! -f "$dir/$file" ]; then
  tmp=$(mktemp -d "$cache/.download.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download "$pkg" >/dev/null 2>&1) || { echo "testdata: cannot download $pkg" >&2; exit 1; }
  dpkg-deb -x "$tmp"/"$pkg"_*.deb "$tmp/tree"
  rm -rf "$dir"
  mv "$tmp/tree" "$dir"
fi
[ -f "$dir/$file" ] || { echo "testdata: $file not in $pkg" >&2; exit 1; }
echo "$dir/$file"
