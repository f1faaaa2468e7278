#!/usr/bin/env bash
# Builds the effect benchmark in the release tree and runs its pan/crop rows with Debian's ffmpeg zoompan
# in the same run: a 1280x720 output from a 4000x3000 photograph zooming 1 -> 1.5 with a pan, 200 frames
# on one thread (the photograph decoded once; user CPU less that of decoding it alone, best of three).
# Prints ms a frame; exits 1 when a row is below 60 frames a second or not five times faster than zoompan.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build build/release -j"${KV_JOBS:-4}" --target bench_slideshow_effects > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/slideshow_effects/bench_slideshow_effects --benchmark_filter='^BM_PanCrop/' \
    --benchmark_min_time="${KV_BENCH_MIN_TIME:-0.5}" --benchmark_out="$work/rows.json" \
    --benchmark_out_format=json > /dev/null
ffmpeg -v error -f lavfi -i testsrc2=s=4000x3000 -frames:v 1 "$work/photo.png"
/usr/bin/python3 - "$work" <<'PY'
import json, os, resource, subprocess, sys
work = sys.argv[1]
frames = 200
photo = os.path.join(work, "photo.png")

def user_seconds(vf, count):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i", photo, "-vf", vf,
                        "-frames:v", str(count), "-f", "null", "-"], check=True)
        used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
        best = used if best is None else min(best, used)
    return best

decode = user_seconds("format=rgb24", 1)
# The same move: zoom 1 -> 1.5, the window's upper left from (0, 0) to the lower right corner.
zoom = f"1+0.5*on/{frames - 1}"
vf = (f"format=rgb24,zoompan=z='{zoom}':x='(iw-iw/zoom)*on/{frames - 1}':y='(ih-ih/zoom)*on/{frames - 1}'"
      f":d={frames}:s=1280x720:fps=25")
zoompan = max(user_seconds(vf, frames) - decode, 0.0) * 1000 / frames
failed = False
print(f"{'row':<16} {'ms/frame':>9} {'zoompan':>9} {'ratio':>7}")
for b in json.load(open(os.path.join(work, "rows.json")))["benchmarks"]:
    if b.get("error_occurred"):
        print(f"{b['name']}: {b.get('error_message')}")
        sys.exit(1)
    ms = b["real_time"]
    ratio = zoompan / ms if ms else 0
    bad = ms > 1000 / 60 or ratio < 5
    failed = failed or bad
    print(f"{b['name']:<16} {ms:9.2f} {zoompan:9.2f} {ratio:7.2f}" + ("  << below target" if bad else ""))
sys.exit(1 if failed else 0)
PY
