#!/usr/bin/env bash
# Builds the export benchmark and kvslides in the release tree and runs, on one core: the 1280x720 frame
# of two pictures with TSTFade, FTGrayScale (first) and PCPanCrop (second) composed and drawn by the player
# and composed by the movie export, against Debian's ffmpeg doing hue=s=0 on the first, zoompan on the
# second and xfade on one thread (both pictures looped, 100 frames to the null muxer, user CPU less that of
# the same sources without the filters, best of three); then ten 4000x3000 photographs (2 s each, 1 s
# fades, an MP3 track) exported as type 4 (MPEG-2, 720x576) against an ffmpeg xfade slideshow of them to
# the same codec and size (-threads 1 -filter_threads 1; each photograph decoded and scaled once), wall
# times, best of two.
# Exits 1 when a frame takes more than 8.3 ms or longer than ffmpeg's, or the export takes longer than
# ffmpeg's slideshow.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build build/release -j"${KV_JOBS:-4}" --target bench_slideshow_export kvslides > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i testsrc2=s=1280x720 -frames:v 1 -q:v 2 "$work/a.jpg"
ffmpeg -v error -f lavfi -i mandelbrot=s=1920x1080 -frames:v 1 -q:v 2 "$work/b.jpg"
json=$(KV_BENCH_PICTURES="$work/a.jpg:$work/b.jpg" taskset -c 0 \
    build/release/bench/slideshow_export/bench_slideshow_export \
    --benchmark_min_time="${KV_BENCH_MIN_TIME:-0.5}" --benchmark_format=json)
read -r play compose < <(/usr/bin/python3 -c "import json,sys; b=json.loads(sys.argv[1])['benchmarks']; \
print(b[0]['real_time'], b[1]['real_time'])" "$json")
ffmpegFrame=$(/usr/bin/python3 - "$work" <<'PY'
import os, resource, subprocess, sys
work, frames = sys.argv[1], 100
def src(name):
    return "movie={},format=rgb24,loop=loop={}:size=1,settb=1/25,setpts=N".format(os.path.join(work, name), frames)
def user_seconds(graph):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run(["taskset", "-c", "0", "ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1",
                        "-filter_complex_threads", "1", "-filter_complex", graph, "-frames:v", str(frames),
                        "-f", "null", "-"], check=True, stderr=subprocess.DEVNULL)
        used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
        best = used if best is None else min(best, used)
    return best
passthrough = user_seconds("{}[a];{},nullsink;[a]null".format(src("a.jpg"), src("b.jpg")))
graph = ("{}[a0];[a0]hue=s=0[a];{}[b0];[b0]zoompan=z='1+0.33*on/{n}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2'"
         ":d=1:s=1280x720:fps=25[b];[a][b]xfade=transition=fade:duration={d}:offset=0").format(
             src("a.jpg"), src("b.jpg"), n=frames, d=frames / 25)
print(max(user_seconds(graph) - passthrough, 0.0) * 1000 / frames)
PY
)
# Ten photographs, 2 s each with 1 s fades, and a tone as the MP3 track: 11 s of movie.
photos=()
for i in $(seq 1 10); do
    convert -size 400x300 "plasma:fractal" -seed "$i" -resize 4000x3000! -quality 90 "$work/p$i.jpg"
    photos+=("$work/p$i.jpg")
done
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=11 -c:a libmp3lame "$work/track.mp3"
build/release/bin/kvslides make "$work/show.xml" --duration 2000 --transition TSTFade@1000 \
    --audio "$work/track.mp3" "${photos[@]}" > /dev/null
wall() {  # best wall time of two runs, seconds
    /usr/bin/python3 -c "
import subprocess, sys, time
best = None
for _ in range(2):
    t = time.monotonic(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.monotonic() - t; best = t if best is None else min(best, t)
print(best)" "$@"
}
exportWall=$(wall taskset -c 0 build/release/bin/kvslides export "$work/show.xml" "$work/movie.mpg" --type 4)
# Each photograph decoded and scaled once, then repeated for its 2 s.
inputs=() chain="" last="[v0]"
for i in $(seq 1 10); do
    inputs+=(-i "$work/p$i.jpg")
done
for i in $(seq 0 9); do
    chain+="[$i:v]scale=720:540,pad=720:576:0:18,setsar=16/15,format=yuv420p,loop=loop=49:size=1,"
    chain+="setpts=N/25/TB,fps=25[v$i];"
done
for i in $(seq 1 9); do
    chain+="${last}[v$i]xfade=transition=fade:duration=1:offset=$i[x$i];"
    last="[x$i]"
done
ffmpegWall=$(wall taskset -c 0 ffmpeg -v error -y -threads 1 -filter_threads 1 -filter_complex_threads 1 "${inputs[@]}" \
    -i "$work/track.mp3" -filter_complex "${chain%;}" -map "$last" -map 10:a -c:v mpeg2video -b:v 6M \
    -c:a mp2 -ar 48000 -t 11 "$work/ffmpeg.mpg")
echo "1280x720 frame, TSTFade + FTGrayScale + PCPanCrop: played ${play} ms, composed for export ${compose} ms;" \
     "ffmpeg hue,zoompan,xfade ${ffmpegFrame} ms"
echo "ten 4000x3000 photographs as type 4: export ${exportWall} s, ffmpeg xfade slideshow ${ffmpegWall} s"
/usr/bin/python3 - "$play" "$compose" "$ffmpegFrame" "$exportWall" "$ffmpegWall" <<'PY'
import sys
play, compose, frame, export, slideshow = map(float, sys.argv[1:])
failed = max(play, compose) > 8.3 or max(play, compose) > frame or export > slideshow
print("below target" if failed else "on target")
sys.exit(1 if failed else 0)
PY
