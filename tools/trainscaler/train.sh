#!/usr/bin/env bash
# Trains the adaptive scaling network and writes libs/misc/data/BuiltInScalingNetwork.bin.
# Usage: tools/trainscaler/train.sh [BUILD-FOLDER]   (default build/release)
#
# Training photographs: public-domain and CC0 photographs from Debian
# packages, none of them a test photograph (licences as the packages'
# copyright files and the files' own notes state them):
#   python3-skimage   skimage/data/brick.png, grass.png, gravel.png   CC0 (textures, 512 x 512)
#   python3-scipy     scipy/misc/ascent.dat                          public domain (copyright file)
#   python-matplotlib-data  sample_data/grace_hopper.jpg             public domain (U.S. Navy photograph)
# Validation (the quality gate) uses the test photographs, which are never
# trained on: coffee.png, chelsea.png, astronaut.png and camera.png of python3-skimage.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
fetch() { bash "$root/scripts/testdata.sh" "$1" "$2"; }
skimage=usr/lib/python3/dist-packages/skimage/data
scipy=usr/lib/python3/dist-packages/scipy/misc
train=(
  "$(fetch python3-skimage $skimage/brick.png)"
  "$(fetch python3-skimage $skimage/grass.png)"
  "$(fetch python3-skimage $skimage/gravel.png)"
  "$(fetch python3-scipy $scipy/ascent.dat)"
  "$(fetch python-matplotlib-data usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg)"
)
validate=(
  "$(fetch python3-skimage $skimage/coffee.png)"
  "$(fetch python3-skimage $skimage/chelsea.png)"
  "$(fetch python3-skimage $skimage/astronaut.png)"
  "$(fetch python3-skimage $skimage/camera.png)"
)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target trainscaler -j "${AMPLIORA_JOBS:-$(nproc)}"
"$build/tools/trainscaler/trainscaler" --out "$root/libs/misc/data/BuiltInScalingNetwork.bin" \
  --seed 20240611 --steps "${AMPLIORA_TRAIN_STEPS:-60000}" --train "${train[@]}" --validate "${validate[@]}"
