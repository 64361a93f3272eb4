#!/usr/bin/env bash
# Runs every test: the optimised build through ctest, the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests of
# concurrent code (threads, resource manager, kernel set-up, block-geometry
# tables, output API) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
"$root/scripts/build.sh" # builds and runs the optimised programs through ctest
# The generated AV1 tables must match what their script makes of the AV1 text.
if [ -d "$root/../shared/av1-spec" ]; then
  python3 "$root/tools/extract_av1_tables.py" --check
fi

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRYX_SANITIZE=address,undefined >/dev/null
ninja -C "$root/build/asan" -j "$jobs" RyxAv1UnitTests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/build/asan/test/RyxAv1UnitTests" --gtest_brief=1 --gtest_filter='-*Speed*'

cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRYX_SANITIZE=thread >/dev/null
ninja -C "$root/build/tsan" -j "$jobs" RyxAv1UnitTests
TSAN_OPTIONS=halt_on_error=1 "$root/build/tsan/test/RyxAv1UnitTests" --gtest_brief=1 \
  --gtest_filter='Thread*:SysResource*:Vector*:Logger*:BlockGeometry*:RtcdThread*:EncOutput*:ProcessorTopology*:ConvolveTables*:IntraPredTest.Concurrent*:StreamHeader*:ScalingConcurrency*:FirstPassStats*:MdConfigProcess*:IntrabcSearch.Concurrent*:RcCbrTest.*:RcKernelTest.*'
echo "all tests passed"
