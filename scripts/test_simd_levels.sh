#!/usr/bin/env bash
# The instruction-set levels on processors that have them and nothing above:
# the kernel tests and a short encode run under qemu-user with a processor
# model that lacks the next level up (an instruction above a kernel's level
# is an illegal-instruction failure there), and every encode's stream and
# reconstruction must equal the scalar (--asm c) encode's.
# With --emulated-avx512, BUILD_DIR is a RYX_EMULATE_AVX512 build (the
# AVX-512 folder against SIMDe's emulation, the detection reporting AVX-512):
# its AVX-512 kernel tests run, and its encodes at avx512 and max must equal
# the scalar one.
# With --checked, BUILD_DIR is a RYX_CHECK_SIMD build (every SIMD call
# compared with its scalar kernel): its checker tests run, and its encodes at
# sse2 and max, checked call by call, must equal the scalar one.
#   scripts/test_simd_levels.sh BUILD_DIR [--emulated-avx512 | --checked]
set -euo pipefail
build=${1:?build directory}
mode=${2:-}
unit="$build/test/RyxAv1UnitTests"
app="$build/Source/App/RyxAv1EncApp"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Tiny 8-bit clip: 64x64, 4 pictures of moving gradients.
python3 - "$out/clip.y4m" <<'PY'
import sys
w, h, n = 64, 64, 4
with open(sys.argv[1], 'wb') as f:
    f.write(b'YUV4MPEG2 W64 H64 F30:1 Ip A1:1 C420jpeg\n')
    for t in range(n):
        f.write(b'FRAME\n')
        f.write(bytes(((x * 3 + y * 5 + t * 7 + (x * y >> 3)) & 255) for y in range(h) for x in range(w)))
        f.write(bytes(((x + y * 2 + t * 3) & 255) for y in range(h // 2) for x in range(w // 2)))
        f.write(bytes(((x * 2 + y + t * 5) & 255) for y in range(h // 2) for x in range(w // 2)))
PY

encode() { # name, asm level, runner...
  local name=$1 level=$2
  shift 2
  "$@" "$app" -i "$out/clip.y4m" --preset 8 --asm "$level" -b "$out/$name.ivf" -o "$out/$name.yuv" \
    --progress 0 >"$out/$name.log" 2>&1 || { tail -n 5 "$out/$name.log"; echo "encode $name failed"; return 1; }
  cat "$out/$name.ivf" "$out/$name.yuv" | sha256sum | cut -c1-16
}

# The test names of the levels up to the model's: suites ending in the level,
# instantiations prefixed with it, names with the level and an underscore
# (the forms the program's instruction-set filter knows), and the table set-up.
kernel_filter() {
  local f="Rtcd*" l
  for l in "$@"; do f="$f:*$l.*:*$l/*:*${l}_*"; done
  echo "$f"
}

want=$(encode c c)
echo "scalar stream and reconstruction: $want"
status=0
if [ "$mode" = --checked ]; then
  "$unit" --gtest_brief=1 --gtest_filter='SimdCheck*' >"$out/unit.log" 2>&1 ||
    { tail -n 20 "$out/unit.log"; echo "SIMD checker tests failed"; status=1; }
  echo "checked build: $(grep -E '^\[  PASSED  \]' "$out/unit.log")"
  for level in sse2 max; do
    got=$(encode "$level" "$level") || { status=1; continue; }
    [ "$got" = "$want" ] || { echo "checked --asm $level: stream $got differs from --asm c"; status=1; }
  done
  [ $status -eq 0 ] && echo "the checked encodes met no difference and equal the scalar stream"
  exit $status
fi
if [ "$mode" = --emulated-avx512 ]; then
  "$unit" --gtest_brief=1 --gtest_filter="$(kernel_filter AVX512)" >"$out/unit.log" 2>&1 ||
    { tail -n 20 "$out/unit.log"; echo "emulated AVX-512 kernel tests failed"; status=1; }
  echo "emulated AVX-512: $(grep -E '^\[  PASSED  \]' "$out/unit.log")"
  for level in avx512 max; do
    got=$(encode "$level" "$level") || { status=1; continue; }
    grep -q 'asm level selected : up to avx512' "$out/$level.log" ||
      { echo "--asm $level did not select AVX-512"; status=1; }
    [ "$got" = "$want" ] || { echo "emulated --asm $level: stream $got differs from --asm c"; status=1; }
  done
  [ $status -eq 0 ] && echo "the emulated AVX-512 streams equal the scalar one"
  exit $status
fi
# processor model | --asm level | instruction sets whose tests it runs: each
# level's tests on the oldest model that has it (the one lacking the next
# level up); every model encodes at its own level. The models run at once,
# their tests split into shards of single-threaded emulators.
model_run() { # model, level, shards, sets...
  local model=$1 level=$2 shards=$3 got i failed=0
  shift 3
  # The model's tests split into shards, each in its own emulator.
  local spids=()
  for ((i = 0; i < shards; ++i)); do
    # shellcheck disable=SC2068
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i qemu-x86_64 -cpu "$model" "$unit" --gtest_brief=1 \
      --gtest_filter="$(kernel_filter $@)$qemu_excluded" >"$out/unit-$model-$i.log" 2>&1 &
    spids+=("$!")
  done
  for ((i = 0; i < shards; ++i)); do
    if ! wait "${spids[$i]}"; then
      tail -n 20 "$out/unit-$model-$i.log"
      failed=1
    fi
  done
  if [ $failed -ne 0 ]; then
    echo "kernel tests failed on $model"
    return 1
  fi
  echo "$model: $(cat "$out"/unit-"$model"-*.log | grep -E '^\[  PASSED  \]' | awk '{n += $4} END {print n " tests passed"}')"
  got=$(encode "$model-$level" "$level" qemu-x86_64 -cpu "$model") || return 1
  [ "$got" = "$want" ] || { echo "$model --asm $level: stream $got differs from --asm c"; return 1; }
}
qemu_excluded=-$(grep -v '^#' "$(dirname "$0")/../test/qemu_excluded.txt" | paste -sd: -)
pids=()
for row in "qemu64|sse2|3|SSE2 SSE3" "core2duo|ssse3|2|SSSE3" "Nehalem|sse4_2|4|SSE4_1 SSE4_2" "SandyBridge|avx|1|AVX"; do
  IFS='|' read -r model level shards sets <<<"$row"
  # shellcheck disable=SC2086
  model_run "$model" "$level" "$shards" $sets >"$out/model-$model.txt" 2>&1 &
  pids+=("$!:$model")
done
for p in "${pids[@]}"; do
  wait "${p%%:*}" || status=1
  cat "$out/model-${p#*:}.txt"
done
# AVX2 and everything below run natively.
for level in avx2 max; do
  got=$(encode "$level" "$level") || { status=1; continue; }
  [ "$got" = "$want" ] || { echo "--asm $level: stream $got differs from --asm c"; status=1; }
done
[ $status -eq 0 ] && echo "every level's stream equals the scalar one"
exit $status
