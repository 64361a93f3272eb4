#!/usr/bin/env bash
# Installs what is missing, builds the library and the test programs
# (optimised) into build/release and runs them through ctest. The encoder
# produces no streams yet; once it does, this also encodes a clip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build/release" -j "$jobs"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")
