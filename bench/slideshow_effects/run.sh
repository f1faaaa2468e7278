#!/usr/bin/env bash
# Builds the effect benchmark in the release tree and runs it with Debian's ffmpeg xfade in the same run:
# every effect and mode as one step on a reused 1280x720 output at 24 and 32 bits, and xfade's fade,
# dissolve, pixelize, the wipes, slides, splits, squeezes, zoom, radial and box of the rectangle wipes
# and the circles of the ellipse wipes on one thread (both pictures decoded once and looped, 200 frames to the null
# muxer, user CPU less that of the same graph without xfade, best of three). Prints a table; exits 1 when
# a row is below 60 frames a second or slower than its xfade counterpart.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build build/release -j"${KV_JOBS:-4}" --target bench_slideshow_effects > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/slideshow_effects/bench_slideshow_effects --benchmark_filter='^BM_Effect/' \
    --benchmark_min_time="${KV_BENCH_MIN_TIME:-0.2}" --benchmark_out="$work/rows.json" \
    --benchmark_out_format=json > /dev/null
ffmpeg -v error -f lavfi -i testsrc2=s=1280x720 -frames:v 1 "$work/a.png"
ffmpeg -v error -f lavfi -i mandelbrot=s=1280x720 -frames:v 1 "$work/b.png"
/usr/bin/python3 - "$work" <<'PY'
import json, os, resource, subprocess, sys
work = sys.argv[1]
frames = 200
source = ("movie={p},format=gbrp,loop=loop={n}:size=1,settb=1/25,setpts=N".format(p=os.path.join(work, "a.png"), n=frames),
          "movie={p},format=gbrp,loop=loop={n}:size=1,settb=1/25,setpts=N".format(p=os.path.join(work, "b.png"), n=frames))

def user_seconds(graph):
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run(["ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1",
                        "-filter_complex", graph, "-frames:v", str(frames), "-f", "null", "-"], check=True)
        used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before
        best = used if best is None else min(best, used)
    return best

# The same sources without xfade: the first picture out, the second to a null sink.
passthrough = user_seconds("{a}[a];{b},nullsink;[a]null".format(a=source[0], b=source[1]))
# Peers of single modes, by (effect, mode) row names.
mode_peers = {}
for mode, peer in (("emLeft", "wiperight"), ("emRight", "wipeleft"), ("emTop", "wipedown"), ("emBottom", "wipeup")):
    mode_peers[("TSTWipe", mode)] = peer
for mode, peer in (("emLeft", "slideright"), ("emRight", "slideleft"), ("emTop", "slidedown"), ("emBottom", "slideup")):
    mode_peers[("TSTPush", mode)] = peer
for mode, corner in (("emLeftTop", "tl"), ("emRightTop", "tr"), ("emLeftBottom", "bl"), ("emRightBottom", "br")):
    mode_peers[("TSTCover", mode)] = mode_peers[("TSTUnCover", mode)] = "wipe" + corner
    mode_peers[("TSTDigonal", mode)] = "diag" + corner
for mode, peer in (("emHorizIn", "vertclose"), ("emHorizOut", "vertopen"), ("emVertIn", "horzclose"), ("emVertOut", "horzopen")):
    mode_peers[("TSTSplit", mode)] = peer
for mode, peer in (("emHorizIn", "squeezev"), ("emHorizOut", "squeezev"), ("emVertIn", "squeezeh"), ("emVertOut", "squeezeh")):
    mode_peers[("TSTSqueeze", mode)] = peer
mode_peers[("TSTSquash", "emHorizIn")] = "squeezeh"
mode_peers[("TSTSquash", "emVertIn")] = "squeezev"
mode_peers[("TSTZoom", "emExpand")] = "zoomin"
mode_peers[("TSTSweep", "emClockWise")] = mode_peers[("TSTSweep", "emAntiClockWise")] = "radial"
mode_peers[("TSTBoxOut", "emExpand")] = mode_peers[("TSTBoxOut", "emContract")] = "rectcrop"
for effect in ("TSTCircle", "TSTOval"):
    for mode, peer in (("emExpand", "circleopen"), ("emContract", "circleclose"), ("emDoubleExpand", "circleopen"),
                       ("emDoubleContract", "circleclose")):
        mode_peers[(effect, mode)] = peer

xfade = {}
for name in ("fade", "dissolve", "pixelize") + tuple(sorted(set(mode_peers.values()))):
    graph = "{a}[a];{b}[b];[a][b]xfade=transition={t}:duration={d}:offset=0".format(
        a=source[0], b=source[1], t=name, d=frames / 25)
    xfade[name] = max(user_seconds(graph) - passthrough, 0.0) * 1000 / frames

peers = {"TSTFade": "fade", "TSTDissolve": "dissolve", "TSTPixelate": "pixelize"}
rows = {}
for b in json.load(open(os.path.join(work, "rows.json")))["benchmarks"]:
    parts = b["name"].split("/")
    if len(parts) < 4:
        continue
    if b.get("error_occurred"):
        print(f"{b['name']}: {b.get('error_message')}")
        sys.exit(1)
    rows.setdefault((parts[1], parts[2]), {})[parts[3]] = b["real_time"]

failed = False
print(f"{'effect':<22} {'mode':<18} {'24 bits':>9} {'32 bits':>9} {'xfade':>9} {'xfade ms':>9} {'ratio':>7}")
for (effect, mode), ms in rows.items():
    worst = max(ms.values())
    peer = mode_peers.get((effect, mode), peers.get(effect))
    line = f"{effect:<22} {mode:<18} {ms.get('24', 0):9.2f} {ms.get('32', 0):9.2f}"
    if peer:
        ratio = xfade[peer] / worst if worst else 0
        line += f" {peer:>9} {xfade[peer]:9.2f} {ratio:7.2f}"
        failed = failed or worst > xfade[peer]
    failed = failed or worst > 1000 / 60
    print(line + ("  << below target" if worst > 1000 / 60 or (peer and worst > xfade[peer]) else ""))
sys.exit(1 if failed else 0)
PY
