#!/usr/bin/env bash
# Builds the decoders' libFuzzer targets with clang and runs each on a corpus
# seeded with small files of every layout the decoders read.
# Usage: fuzz.sh [SECONDS-PER-TARGET] [TARGET...]
#   (default 180 s; jpg png tif tga bmp gif webp exr psd raw, all at once)
# Not part of CI. Crashes are kept in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The fuzz targets alone need clang (16 has std::source_location; LibRaw's
# headers want omp.h under clang), so it stays out of the everyday install.
missing=()
for p in clang-16 libclang-rt-16-dev libomp-16-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
seconds=${1:-180}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(jpg png tif tga bmp gif webp exr psd raw)
BUILD=build/fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAMPLIORA_FUZZ=ON -DAMPLIORA_TESTS=OFF -DAMPLIORA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" >/dev/null
cmake --build "$BUILD" -j "${AMPLIORA_JOBS:-8}" --target fuzz_make_seeds $(printf 'fuzz_%s ' "${targets[@]}")
bin=$BUILD/libs/formats/fuzz
seeds=$BUILD/seeds
mkdir -p "$seeds" "$BUILD/artifacts"
"$bin/fuzz_make_seeds" "$seeds"
# One thread per fuzzer: ImageMagick's OpenMP teams only compete with the
# other targets (and under load stall past the time-out).
export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1
for t in "${targets[@]}"; do
  corpus=$BUILD/corpus/$t
  mkdir -p "$corpus"
  # Each target starts from the seeds of every format: the probe must refuse the others.
  "$bin/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/$t-" "$corpus" "$seeds" >"$BUILD/fuzz_$t.log" 2>&1 &
done
wait
# Coverage (edges) after the seeds and at the end shows how far the run got past them.
cov() { grep -E "$1" "$BUILD/fuzz_$t.log" | tail -1 | sed -E 's/.* cov: ([0-9]+).*/\1/'; }
for t in "${targets[@]}"; do
  echo "== $t: $(grep -E 'stat::number_of_executed_units' "$BUILD/fuzz_$t.log" | awk '{print $2}') inputs," \
       "coverage $(cov 'INITED') -> $(cov ' cov: '), $(ls "$BUILD/corpus/$t" | wc -l) in corpus," \
       "$(ls "$BUILD/artifacts" | grep -c "^$t-" || true) findings"
done
