#!/usr/bin/env bash
# Builds the command-line encoder, generates a clip (the end-to-end test
# vectors) and encodes it: RyxAv1EncApp prints its progress line and the
# summary (frames, seconds, fps, kbit/s, PSNR of the reconstruction against
# the source). The stream and the reconstruction go to build/release/clip.
# Extra arguments go to the encoder, for example `--preset 8` or
# `--passes 2 --rc 1 --tbr 500`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build/release" -j "${JOBS:-$(nproc)}" TestVectors RyxAv1EncApp >/dev/null
out="$root/build/release/clip"
mkdir -p "$out"
"$root/build/release/Source/App/RyxAv1EncApp" -i "$root/build/release/test/vectors/park_joy_90p_8_420.y4m" \
  -b "$out/park_joy.ivf" -o "$out/park_joy_recon.yuv" --preset 10 "$@"
