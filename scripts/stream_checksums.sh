#!/usr/bin/env bash
# Encodes a fixed set of settings with RyxAv1EncApp and prints one line per
# setting: the SHA-256 of the stream and of the reconstruction. Two builds (or
# two instruction-set levels, `--asm c` against `--asm max`) that print the
# same lines wrote the same packets.
#   scripts/stream_checksums.sh BUILD_DIR [extra encoder arguments...]
set -euo pipefail
build=${1:?build directory}
shift
app="$build/Source/App/RyxAv1EncApp"
vec="$build/test/vectors"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pj8="$vec/park_joy_90p_8_420.y4m"
pj10="$vec/park_joy_90p_10_420.y4m"
nik="-i $vec/niklas_640_480_30.yuv -w 640 -h 480 --fps 30"
kir="-i $vec/kirland_640_480_30.yuv -w 640 -h 480 --fps 30"
scr="$vec/screendata.y4m"
# name | arguments
cases=(
  "pj8-p0|-i $pj8 --preset 0 -n 4"
  "pj8-p4|-i $pj8 --preset 4"
  "pj8-p8|-i $pj8 --preset 8"
  "pj8-p10|-i $pj8 --preset 10"
  "pj8-p13|-i $pj8 --preset 13"
  "pj8-p8-lowdelay|-i $pj8 --preset 8 --pred-struct 1"
  "pj8-p8-intra|-i $pj8 --preset 8 --keyint 1"
  "pj8-p6-lossless|-i $pj8 --preset 6 --lossless 1 -n 4"
  "pj8-p8-filmgrain|-i $pj8 --preset 8 --film-grain 8"
  "pj8-p8-superres|-i $pj8 --preset 8 --superres-mode 1 --superres-denom 12"
  "pj8-p8-qm|-i $pj8 --preset 8 --enable-qm 1 --qm-min 0 --qm-max 10"
  "pj10-p8-qm|-i $pj10 --preset 8 --enable-qm 1 --qm-min 2 --qm-max 12 --chroma-qm-min 0 --chroma-qm-max 9"
  "pj8-p8-aq1|-i $pj8 --preset 8 --aq-mode 1"
  "pj10-p5|-i $pj10 --preset 5 --input-depth 10"
  "pj10-p9|-i $pj10 --preset 9 --input-depth 10"
  "pj10-p12-lowdelay|-i $pj10 --preset 12 --input-depth 10 --pred-struct 1"
  "nik-p8-tiles|$nik --preset 8 -n 12 --tile-columns 1 --tile-rows 1"
  "nik-p10-cbr|$nik --preset 10 -n 30 --rc 2 --tbr 500 --pred-struct 1"
  "nik-p11-vbr|$nik --preset 11 -n 30 --rc 1 --tbr 800"
  "kir-p6|$kir --preset 6 -n 8"
  "kir-p12-sframe|$kir --preset 12 -n 16 --sframe-dist 4"
  "scr-p8|-i $scr --preset 8 -n 6 --scm 1"
  "nik-p8-2pass|$nik --preset 8 -n 20 --passes 2 --rc 1 --tbr 600"
  "nik720-p8|-i $vec/niklas_1280_720_30.y4m --preset 8 -n 6"
  "nik720-p12-lp1|-i $vec/niklas_1280_720_30.y4m --preset 12 -n 6 --lp 1"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  args=${c#*|}
  # shellcheck disable=SC2086
  if "$app" $args "$@" -b "$out/$name.ivf" -o "$out/$name.yuv" --progress 0 >"$out/$name.log" 2>&1; then
    s=$(sha256sum "$out/$name.ivf" | cut -c1-16)
    r=$(sha256sum "$out/$name.yuv" | cut -c1-16)
    echo "$name stream $s recon $r"
  else
    echo "$name failed: $(tail -n 1 "$out/$name.log")"
  fi
done
