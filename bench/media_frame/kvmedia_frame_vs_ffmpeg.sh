#!/usr/bin/env bash
# Speed of the thumbnail road: `kvmedia frame FILE 1 OUT.png` (frame 1 of a 640x480 MPEG-4 AVI, through
# the media library's source factory and DirectShow video source) against `ffmpeg -i FILE -frames:v 1
# OUT.png`, both timed in the same run. Passes when kvmedia takes at most 1.5 times ffmpeg's time
# (medians of several runs). Usage: bench/media_frame/kvmedia_frame_vs_ffmpeg.sh [KVMEDIA] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/tools/media/kvmedia}
runs=${2:-7}
limit=1.5
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-media.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
clip=$work/clip.avi
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:duration=10:sample_rate=44100 -c:v mpeg4 -q:v 3 -g 25 -c:a pcm_s16le "$clip"

# Median wall time in milliseconds of a command run $runs times (after one warm-up run).
median_ms() {
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 2; }
    local times=()
    for _ in $(seq "$runs"); do
        local a b
        a=$(date +%s%N)
        "$@" >/dev/null 2>&1
        b=$(date +%s%N)
        times+=($(( (b - a) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

ours=$(median_ms "$kvmedia" frame "$clip" 1 "$work/ours.png")
theirs=$(median_ms ffmpeg -nostdin -loglevel error -y -i "$clip" -frames:v 1 "$work/ffmpeg.png")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}')
echo "kvmedia frame: ${ours} ms, ffmpeg: ${theirs} ms, ratio ${ratio} (limit ${limit})"
awk -v r="$ratio" -v l="$limit" 'BEGIN {exit !(r <= l)}'
