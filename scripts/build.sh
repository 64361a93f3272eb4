#!/usr/bin/env bash
# Installs what is missing, builds the library and the test programs
# (optimised) into build/release and runs them through ctest, each program in
# shards that run in parallel (RYX_CTEST_PER_TEST=ON in the CMake cache makes
# one ctest test per googletest test).
# RYX_WERROR=ON turns warnings into errors (scripts/test.sh sets it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=${JOBS:-$(nproc)}
# Checkouts side by side share the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRYX_WERROR="${RYX_WERROR:-OFF}" >/dev/null
ninja -C "$root/build/release" -j "$jobs"
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")
