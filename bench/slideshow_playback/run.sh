#!/usr/bin/env bash
# Builds the playback benchmark and kvslides in the release tree and runs, on one core: the player's
# TSTFade frame at 1280x720 against Debian's ffmpeg xfade fade on one thread in the same run (both pictures
# looped, 200 frames to the null muxer, user CPU less that of the same graph without xfade, best of three),
# then `kvslides play --realtime --stats` of twelve 24-megapixel JPEGs (2 s each, 1 s fades) at 1280x720.
# Exits 1 when the frame takes more than 3 ms or longer than xfade's, when a clip was not ready after the
# first frame or when fewer than three clips were prepared ahead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build build/release -j"${KV_JOBS:-4}" --target bench_slideshow_playback kvslides alpha_masks > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame=$(taskset -c 0 build/release/bench/slideshow_playback/bench_slideshow_playback \
    --benchmark_min_time="${KV_BENCH_MIN_TIME:-0.5}" --benchmark_format=json |
    /usr/bin/python3 -c "import json,sys; print(json.load(sys.stdin)['benchmarks'][0]['real_time'])")
ffmpeg -v error -f lavfi -i testsrc2=s=1280x720 -frames:v 1 "$work/a.png"
ffmpeg -v error -f lavfi -i mandelbrot=s=1280x720 -frames:v 1 "$work/b.png"
xfade=$(/usr/bin/python3 - "$work" <<'PY'
import os, resource, subprocess, sys
work, frames = sys.argv[1], 200
src = ["movie={},format=gbrp,loop=loop={}:size=1,settb=1/25,setpts=N".format(os.path.join(work, p), frames)
       for p in ("a.png", "b.png")]
def user_seconds(graph):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run(["taskset", "-c", "0", "ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1",
                        "-filter_complex_threads", "1", "-filter_complex", graph, "-frames:v", str(frames),
                        "-f", "null", "-"], check=True)
        used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
        best = used if best is None else min(best, used)
    return best
passthrough = user_seconds("{}[a];{},nullsink;[a]null".format(*src))
fade = user_seconds("{}[a];{}[b];[a][b]xfade=transition=fade:duration={}:offset=0".format(src[0], src[1], frames / 25))
print(max(fade - passthrough, 0.0) * 1000 / frames)
PY
)
# Twelve 6000x4000 photographs, 2 s each with 1 s fades.
photos=()
for i in $(seq 1 12); do
    convert -size 600x400 "plasma:fractal" -seed "$i" -resize 6000x4000! -quality 90 "$work/p$i.jpg"
    photos+=("$work/p$i.jpg")
done
build/release/bin/kvslides make "$work/show.xml" --duration 2000 --transition TSTFade@1000 "${photos[@]}" > /dev/null
stats=$(taskset -c 0 build/release/bin/kvslides play "$work/show.xml" --size 1280x720 --realtime --stats)
echo "fade frame at 1280x720: ${frame} ms; ffmpeg xfade fade: ${xfade} ms"
echo "$stats"
/usr/bin/python3 - "$frame" "$xfade" "$stats" <<'PY'
import re, sys
frame, xfade, stats = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
not_ready = int(re.search(r"not ready (\d+)", stats).group(1))
ahead = int(re.search(r"least look-ahead (-?\d+)", stats).group(1))
failed = frame > 3 or frame > xfade or not_ready > 0 or ahead < 3
print("below target" if failed else "on target")
sys.exit(1 if failed else 0)
PY
