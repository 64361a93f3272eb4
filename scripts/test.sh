#!/usr/bin/env bash
# Runs every test, with warnings as errors:
# - the optimised GCC build through ctest, each test program in shards that
#   run in parallel (as scripts/build.sh does);
# - the kernel tests and a short encode of every instruction-set level under
#   qemu-user on processor models without the level above it, and the
#   AVX-512 ones in a build against SIMDe's emulation; a short encode with
#   every SIMD call compared with its scalar kernel (RYX_CHECK_SIMD);
# - the generated AV1 tables against their generator, when the AV1 text is
#   beside the project;
# - the unit-test and API test programs under AddressSanitizer and
#   UndefinedBehaviorSanitizer (disabled API tests included);
# - a Clang build of the whole tree under ThreadSanitizer, whose unit-test
#   program runs, less the long single-configuration tests that
#   test/tsan_excluded.txt names;
# - the full-size CBR rate bar and the long VBR rate bars, optimised (too long
#   for the other builds);
# - the end-to-end tests of the CI lists, optimised and under AddressSanitizer.
# Every ctest test (shard) has a timeout: a hung test fails instead of hanging.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
export RYX_WERROR=ON
# The sanitizer builds carry debug information; without the folder in the
# cache key a checkout elsewhere reuses their objects too (only the recorded
# build folder of a cached object differs).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s)"; }

stage "optimised build and tests"
"$root/scripts/build.sh"

# Every instruction-set level on a processor without the level above it
# (qemu-user), each level's stream equal to the scalar one.
stage "instruction-set levels under emulated processors"
"$root/scripts/test_simd_levels.sh" "$root/build/release"

# The generated AV1 tables must match what their script makes of the AV1 text.
if [ -d "$root/../shared/av1-spec" ]; then
  stage "AV1 table check"
  python3 "$root/tools/extract_av1_tables.py" --check
else
  echo "AV1 table check skipped: no AV1 text at $root/../shared/av1-spec"
fi

configure() { # build dir, extra cmake arguments
  local dir=$1
  shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DRYX_WERROR=ON "$@" >/dev/null
}

# AVX-512 through SIMDe's emulation: a test build of its own.
stage "AVX-512 kernels under emulation"
configure emulated-avx512 -DCMAKE_BUILD_TYPE=Release -DRYX_EMULATE_AVX512=ON
ninja -C "$root/build/emulated-avx512" -j "$jobs" RyxAv1UnitTests RyxAv1EncApp
"$root/scripts/test_simd_levels.sh" "$root/build/emulated-avx512" --emulated-avx512

# Every SIMD call of a short encode compared with its scalar kernel.
stage "SIMD calls checked against the scalar kernels"
configure check-simd -DCMAKE_BUILD_TYPE=Release -DRYX_CHECK_SIMD=ON
ninja -C "$root/build/check-simd" -j "$jobs" RyxAv1UnitTests RyxAv1EncApp
"$root/scripts/test_simd_levels.sh" "$root/build/check-simd" --checked

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
configure asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRYX_SANITIZE=address,undefined
ninja -C "$root/build/asan" -j "$jobs" RyxAv1UnitTests RyxAv1ApiTests
(cd "$root/build/asan" &&
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -R '^RyxAv1(Unit|Api)Tests\.')

# One Clang build serves both: the whole tree compiles without warnings under
# Clang too, and ThreadSanitizer runs on it.
stage "Clang build and ThreadSanitizer"
configure clang-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRYX_SANITIZE=thread
ninja -C "$root/build/clang-tsan" -j "$jobs"
tsan_filter=-$(grep -v '^#' "$root/test/tsan_excluded.txt" | paste -sd: -)
(cd "$root/build/clang-tsan" &&
  GTEST_FILTER="$tsan_filter" TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -R '^RyxAv1UnitTests\.')

stage "full-size CBR and long VBR rate bars"
# Too long for ctest's per-test limit and for the sanitizer builds.
"$root/build/release/test/RyxAv1UnitTests" --gtest_brief=1 --gtest_also_run_disabled_tests \
  --gtest_filter=RcStreamRate.DISABLED_CbrMeetsTheTargetAtFullSize:RcStreamRate.DISABLED_VbrMeetsTheTargetOnNaturalClips

stage "end-to-end component tests"
# Generated vectors (checked against their digests) and the tests listed in
# test/e2e_test/ci_tests.txt, optimised and under AddressSanitizer.
ninja -C "$root/build/release" -j "$jobs" TestVectors RyxAv1E2ETests
e2e_filter=$(grep -v '^#' "$root/test/e2e_test/ci_tests.txt" | paste -sd: -)
RYX_AV1_TEST_VECTOR_PATH="$root/build/release/test/vectors" \
  "$root/build/release/test/e2e_test/RyxAv1E2ETests" --gtest_brief=1 --gtest_filter="$e2e_filter"
# One or more settings of every end-to-end suite (disabled suites included),
# optimised only, four at a time, each in its own process with a time limit.
RYX_E2E_RESULTS="$root/build/release/e2e_ci" "$root/scripts/run_e2e_suites.sh" "$root/build/release" \
  "$(grep -v '^#' "$root/test/e2e_test/ci_suites.txt" | paste -sd: -)" 4 900
ninja -C "$root/build/asan" -j "$jobs" RyxAv1E2ETests
RYX_AV1_TEST_VECTOR_PATH="$root/build/release/test/vectors" ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/build/asan/test/e2e_test/RyxAv1E2ETests" --gtest_brief=1 --gtest_filter="$e2e_filter"

stage "done"
echo "all tests passed"
