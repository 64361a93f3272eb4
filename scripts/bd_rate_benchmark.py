#!/usr/bin/env python3
"""BD-rate and speed of a build of the encoder against a baseline build.

Usage: scripts/bd_rate_benchmark.py BASELINE_BUILD_DIR CANDIDATE_BUILD_DIR
           [--presets 4,8,10] [--crf 27,35,43,51] [--frames 16] [--work DIR]
           [--vectors DIR] [-- extra encoder arguments]

Each build directory is a CMake build of the tree (RyxAv1EncApp under
Source/App). Both builds encode the same two generated natural clips (the
end-to-end test vectors: 640x480 with a pan, from picture 22 across its
scene cut, and 1280x720 with a fade; `ninja TestVectors` writes them, by default into the candidate's
test/vectors) at every preset and CRF point. Every stream is decoded with
dav1d, the decoded pictures must equal the encoder's reconstruction byte for
byte, and PSNR-Y (mean over pictures) is measured on the decoded pictures
against the source. Printed per clip and preset: the BD-rate of the candidate
against the baseline (negative: fewer bits for the same PSNR-Y; cubic fit of
log-rate over PSNR, integrated over the common PSNR range) and the speed
ratio (baseline encode time / candidate encode time; above 1: faster).
Encode times are wall-clock times of one process each, so run on a quiet
machine or pass --lp in the extra arguments.
"""
import argparse
import hashlib
import math
import os
import subprocess
import sys
import time

CLIPS = [
    # name, file, width, height, frames available, first picture used
    ("kirland_480p", "kirland_640_480_30.yuv", 640, 480, 60, 22),  # across the scene cut at 30
    ("niklas_720p", "niklas_1280_720_30.y4m", 1280, 720, 5, 0),
]


def read_frames(path, width, height, count, skip=0):
    """Luma planes of `count` 8-bit 4:2:0 pictures after the first `skip` (raw or y4m)."""
    y_size = width * height
    frame_size = y_size * 3 // 2
    planes = []
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    y4m = data.startswith(b"YUV4MPEG2")
    if y4m:
        pos = data.index(b"\n") + 1
    index = 0
    while len(planes) < count and pos < len(data):
        if y4m:
            if not data.startswith(b"FRAME", pos):
                break
            pos = data.index(b"\n", pos) + 1
        if pos + frame_size > len(data):
            break
        if index >= skip:
            planes.append(data[pos:pos + y_size])
        pos += frame_size
        index += 1
    return planes


def psnr_y(sources, decoded):
    if len(sources) != len(decoded):
        raise RuntimeError("decoded %d pictures, expected %d" % (len(decoded), len(sources)))
    total = 0.0
    for a, b in zip(sources, decoded):
        sse = sum((x - y) * (x - y) for x, y in zip(a, b))
        total += 100.0 if sse == 0 else 10.0 * math.log10(255.0 * 255.0 * len(a) / sse)
    return total / len(sources)


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting."""
    n = len(rhs)
    m = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(m[i][k]))
        m[k], m[p] = m[p], m[k]
        if m[k][k] == 0:
            raise ValueError("singular fit")
        for i in range(k + 1, n):
            e = m[i][k] / m[k][k]
            for j in range(k, n + 1):
                m[i][j] -= e * m[k][j]
    x = [0.0] * n
    for i in range(n - 1, -1, -1):
        x[i] = (m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))) / m[i][i]
    return x


def cubic_fit(xs, ys):
    """Least-squares cubic y = c0 + c1 x + c2 x^2 + c3 x^3 (exact through four points)."""
    ata = [[sum(x ** (i + j) for x in xs) for j in range(4)] for i in range(4)]
    aty = [sum(y * x ** i for x, y in zip(xs, ys)) for i in range(4)]
    return solve(ata, aty)


def integral(c, lo, hi):
    prim = lambda x: sum(c[i] * x ** (i + 1) / (i + 1) for i in range(4))
    return prim(hi) - prim(lo)


def bd_rate(base, cand):
    """Bits change in percent of `cand` against `base` at equal PSNR; each a list of (kbits, psnr)."""
    pb = [p for _, p in base]
    pc = [p for _, p in cand]
    cb = cubic_fit(pb, [math.log(r) for r, _ in base])
    cc = cubic_fit(pc, [math.log(r) for r, _ in cand])
    lo, hi = max(min(pb), min(pc)), min(max(pb), max(pc))
    if hi <= lo:
        return float("nan")
    avg = (integral(cc, lo, hi) - integral(cb, lo, hi)) / (hi - lo)
    return (math.exp(avg) - 1.0) * 100.0


def ivf_payload_bytes(path):
    """Bytes of the coded frames of an IVF file, without its headers."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"DKIF"):
        raise RuntimeError(path + " is not an IVF file")
    pos, total = int.from_bytes(data[6:8], "little"), 0
    while pos + 12 <= len(data):
        size = int.from_bytes(data[pos:pos + 4], "little")
        total += size
        pos += 12 + size
    return total


def encode(build, clip, vectors, preset, crf, frames, extra, work):
    name, fname, w, h, _, skip = clip
    tag = os.path.join(work, "%s_%s_p%d_crf%d" % (os.path.basename(os.path.normpath(build)), name, preset, crf))
    app = os.path.join(build, "Source", "App", "RyxAv1EncApp")
    cmd = [app, "-i", os.path.join(vectors, fname), "-w", str(w), "-h", str(h), "-n", str(frames), "--skip", str(skip),
           "--preset", str(preset), "--crf", str(crf), "--no-progress", "1", "-b", tag + ".ivf",
           "-o", tag + "_recon.yuv"] + extra
    start = time.monotonic()
    # The build's own library, also when the build folder was copied elsewhere.
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(build))
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        sys.stderr.write(run.stdout.decode(errors="replace"))
        raise RuntimeError("encode failed: " + " ".join(cmd))
    dec = subprocess.run(["dav1d", "-q", "-i", tag + ".ivf", "-o", tag + "_dec.yuv"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if dec.returncode != 0:
        raise RuntimeError("dav1d failed on %s.ivf: %s" % (tag, dec.stdout.decode(errors="replace")))
    with open(tag + "_dec.yuv", "rb") as a, open(tag + "_recon.yuv", "rb") as b:
        if hashlib.sha256(a.read()).digest() != hashlib.sha256(b.read()).digest():
            raise RuntimeError("%s.ivf decodes differently from its reconstruction" % tag)
    return tag + "_dec.yuv", 8 * ivf_payload_bytes(tag + ".ivf"), seconds


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        i = argv.index("--")
        argv, extra = argv[:i], argv[i + 1:]
    ap = argparse.ArgumentParser(description="BD-rate (PSNR-Y) and speed of a build against a baseline build")
    ap.add_argument("baseline")
    ap.add_argument("candidate")
    ap.add_argument("--presets", default="4,8,10")
    ap.add_argument("--crf", default="27,35,43,51")
    ap.add_argument("--frames", type=int, default=16, help="pictures of the 480p clip, from its 23rd (the 720p clip has 5)")
    ap.add_argument("--vectors", default=None, help="folder of the test vectors (default: CANDIDATE/test/vectors)")
    ap.add_argument("--work", default=None, help="folder for streams and decoded pictures")
    a = ap.parse_args(argv)
    presets = [int(p) for p in a.presets.split(",")]
    crfs = [int(c) for c in a.crf.split(",")]
    if len(crfs) < 4:
        ap.error("a cubic fit needs four CRF points")
    vectors = a.vectors or os.path.join(a.candidate, "test", "vectors")
    work = a.work or os.path.join(a.candidate, "bd_rate")
    os.makedirs(work, exist_ok=True)
    print("%-14s %6s %10s %8s %8s %8s" % ("clip", "preset", "BD-rate%", "base s", "cand s", "speed"))
    for clip in CLIPS:
        frames = min(a.frames, clip[4] - clip[5])
        sources = read_frames(os.path.join(vectors, clip[1]), clip[2], clip[3], frames, clip[5])
        for preset in presets:
            points = {}
            times = {}
            for build in (a.baseline, a.candidate):
                pts, total = [], 0.0
                for crf in crfs:
                    dec, bits, seconds = encode(build, clip, vectors, preset, crf, frames, extra, work)
                    decoded = read_frames(dec, clip[2], clip[3], frames)
                    pts.append((bits / 1000.0, psnr_y(sources, decoded)))
                    total += seconds
                    os.remove(dec)
                points[build], times[build] = pts, total
            bd = bd_rate(points[a.baseline], points[a.candidate])
            tb, tc = times[a.baseline], times[a.candidate]
            print("%-14s %6d %10.2f %8.1f %8.1f %8.3f" % (clip[0], preset, bd, tb, tc, tb / tc), flush=True)
            for (rb, qb), (rc, qc), crf in zip(points[a.baseline], points[a.candidate], crfs):
                print("    crf %2d: base %9.1f kbit %7.3f dB | cand %9.1f kbit %7.3f dB" % (crf, rb, qb, rc, qc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
