#!/usr/bin/env bash
# Installs dependencies, builds Release and runs the main job: the benchmark
# suite, until the application window exists.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/deps.sh --bench

BUILD=${AMPLIORA_RUN_BUILD:-$ROOT/build/release}
export CCACHE_DIR=${CCACHE_DIR:-$ROOT/build/ccache}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMPLIORA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${AMPLIORA_JOBS:-$(nproc)}"

status=0
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
