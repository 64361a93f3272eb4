#!/usr/bin/env bash
# Builds the command-line encoder, generates a clip (the end-to-end test
# vectors) and encodes it at the encoder's default preset: RyxAv1EncApp
# prints its progress line and the summary (frames, seconds, fps, kbit/s,
# PSNR of the reconstruction against the source). The stream and the
# reconstruction go to build/release/clip (BUILD_DIR names another build
# folder). Extra arguments go to the encoder, for example `--preset 10` or
# `--passes 2 --rc 1 --tbr 500`. A failed build shows its last lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
"$root/scripts/deps.sh"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  ninja -C "$build" -j "${JOBS:-$(nproc)}" TestVectors RyxAv1EncApp; } >"$log" 2>&1; then
  echo "encode_clip.sh: the build failed; its last lines:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
out="$build/clip"
mkdir -p "$out"
"$build/Source/App/RyxAv1EncApp" -i "$build/test/vectors/park_joy_90p_8_420.y4m" \
  -b "$out/park_joy.ivf" -o "$out/park_joy_recon.yuv" "$@"
