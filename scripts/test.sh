#!/usr/bin/env bash
# Installs dependencies, builds Debug with AddressSanitizer and UBSan and an
# optimised build without sanitizers, and runs every test in both through
# CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/deps.sh

BUILD=${AMPLIORA_TEST_BUILD:-$ROOT/build/debug-asan}
RELEASE_BUILD=${AMPLIORA_RELEASE_TEST_BUILD:-$ROOT/build/release-tests}
JOBS=${AMPLIORA_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$ROOT/build/ccache}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAMPLIORA_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# Some faults only show with optimisation, and the sanitizers' heap hides
# reads of uninitialised memory; the benchmarks are built by run.sh.
cmake -S . -B "$RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMPLIORA_BENCH=OFF >/dev/null
cmake --build "$RELEASE_BUILD" -j "$JOBS"

# Tests never touch the user's own configuration.
SANDBOX=$(mktemp -d /tmp/ampliora-test.XXXXXX)
XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$SANDBOX"
}
trap cleanup EXIT
export HOME=$SANDBOX/home XDG_CONFIG_HOME=$SANDBOX/home/.config XDG_CACHE_HOME=$SANDBOX/home/.cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# Window tests need a display: start our own Xvfb. It picks a free display
# number itself, so servers started at the same moment by other runs on the
# machine never share one, and writes it once it accepts connections.
if [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$SANDBOX/display" >"$SANDBOX/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do [ -s "$SANDBOX/display" ] && break; sleep 0.1; done
  if [ -s "$SANDBOX/display" ]; then
    export DISPLAY=":$(head -n 1 "$SANDBOX/display")"
  else
    echo "Xvfb did not start; window tests are skipped" >&2
    unset DISPLAY
  fi
fi

status=0

echo "== Debug, AddressSanitizer and UBSan"
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # GTK leaks on purpose at exit; keep LeakSanitizer on for our own code.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}
  ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 300
) || status=1

# glibc fills each allocation with the complement of MALLOC_PERTURB_ and each
# freed block with the byte itself, so a read of memory nobody wrote gives a
# different value on every run instead of the zeros of a fresh page. The
# bytes change from run to run; a failure prints the one that showed it.
perturb() { echo $((RANDOM % 255 + 1)); }

byte=$(perturb)
echo "== Optimised, MALLOC_PERTURB_=$byte"
MALLOC_PERTURB_=$byte ctest --test-dir "$RELEASE_BUILD" -j "$JOBS" --output-on-failure --timeout 300 || status=1

# The decoders' damaged-file and mutation tests once more under other bytes.
for _ in 1 2 3; do
  byte=$(perturb)
  echo "== Optimised decoder mutation tests, MALLOC_PERTURB_=$byte"
  MALLOC_PERTURB_=$byte ctest --test-dir "$RELEASE_BUILD" -j "$JOBS" --output-on-failure --timeout 300 \
    -R 'Mutat|Damaged' || status=1
done

exit $status
