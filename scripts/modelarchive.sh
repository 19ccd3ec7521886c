#!/usr/bin/env bash
# Packs the model archive models.dat from the networks scripts/models.sh
# fetches: usage modelarchive.sh <datapack tool> <archive>. When the networks
# cannot be fetched it says so and leaves no archive, so the build goes on
# without the AI method (and tries again next time).
set -euo pipefail
tool=$1
archive=$2
root=$(cd "$(dirname "$0")/.." && pwd)
if ! networks=$(bash "$root/scripts/models.sh"); then
  echo "modelarchive: the networks cannot be fetched; no model archive in this build" >&2
  exit 0
fi
mkdir -p "$(dirname "$archive")"
"$tool" pack "$networks" "$archive" >/dev/null
