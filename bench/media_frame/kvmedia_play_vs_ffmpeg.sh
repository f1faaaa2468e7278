#!/usr/bin/env bash
# Whole-clip decoding in real time: `kvmedia play CLIP --stats` (decodes, converts every picture to the
# renderer's 32-bit format and draws it at the clip's pace) against `ffmpeg -re -threads 1 -i CLIP
# -pix_fmt bgra -f null -` (the same decode and conversion at the same pace), for an MPEG-4 part 2 and
# an MJPEG AVI made here; also, for scale, ffmpeg decoding as fast as it can without converting. One core
# each, run in turn; CPU is user + system time of the whole process, the median of RUNS runs (default 5),
# and the ratios are of those medians. Passes when every ratio against the paced peer is at most 1.2.
# Usage: bench/media_frame/kvmedia_play_vs_ffmpeg.sh [KVMEDIA] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
runs=${2:-5}
limit=1.2
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-play.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
core=$(( $(nproc) - 1 ))

# The CPU milliseconds (user + system) of one run of a command on one core.
cpu_once() {
    /usr/bin/time -o "$work/time" -f "%U %S" taskset -c "$core" "$@" >/dev/null 2>&1 </dev/null
    tail -1 "$work/time" | awk '{printf "%d", ($1 + $2) * 1000}'
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}'; }

status=0
for codec in mpeg4 mjpeg; do
    clip=$work/clip_$codec.avi
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=8 -c:v "$codec" -q:v 3 "$clip"
    # The three in turn, so that a change in the machine's load weighs on each alike.
    o=() p=() f=()
    for _ in $(seq "$runs"); do
        o+=($(cpu_once env -u DISPLAY "$kvmedia" play "$clip" --stats))
        p+=($(cpu_once ffmpeg -nostdin -loglevel error -re -threads 1 -i "$clip" -pix_fmt bgra -f null -))
        f+=($(cpu_once ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f null -))
    done
    ours=$(median "${o[@]}") paced=$(median "${p[@]}") fast=$(median "${f[@]}")
    r=$(ratio "$ours" "$paced")
    echo "$codec 640x480 8 s, cpu user+sys, medians of ${runs}: kvmedia play ${ours} ms; ffmpeg -re bgra" \
         "${paced} ms, ratio ${r} (limit ${limit}); ffmpeg -f null unpaced ${fast} ms, ratio $(ratio "$ours" "$fast")"
    awk -v r="$r" -v l="$limit" 'BEGIN {exit !(r <= l)}' || status=1
done
exit $status
