#!/usr/bin/env bash
# Prints the resident memory of one encoder after ryx_av1_enc_init and after
# 10 pictures, for 1080p, 4K and 8K at levels of parallelism 1 and 6 (one
# process per line, so that each starts from nothing). A benchmark, not a
# test: nothing is judged, and ctest does not run it.
#   scripts/init_memory_bench.sh [BUILD_DIR] [PRESET]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
preset=${2:-12}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
ninja -C "$build" -j "${JOBS:-4}" RyxAv1InitMemoryBench >/dev/null
bench="$build/test/api_test/RyxAv1InitMemoryBench"
for size in "1920 1080" "3840 2160" "7680 4320"; do
  for lp in 1 6; do
    # shellcheck disable=SC2086
    "$bench" $size "$lp" 10 "$preset" 2>/dev/null
  done
done
