#!/usr/bin/env bash
# Whole-clip decoding in real time: `kvmedia play CLIP --stats` (decodes, converts every picture to the
# renderer's 32-bit format and draws it at the clip's pace) against `ffmpeg -re -threads 1 -i CLIP
# -pix_fmt bgra -f null -` (the same decode and conversion at the same pace), for an MPEG-4 part 2 and
# an MJPEG AVI made here; also, for scale, ffmpeg decoding as fast as it can without converting. One core
# each, CPU medians of several runs and their ratios. Passes when every ratio against the paced peer is
# at most 1.2. Usage: bench/media_frame/kvmedia_play_vs_ffmpeg.sh [KVMEDIA] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
runs=${2:-3}
limit=1.2
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-play.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
core=$(( $(nproc) - 1 ))

# The median CPU milliseconds of a command run $runs times on one core.
cpu_median() {
    local cpus=()
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$work/time" -f "%U %S" taskset -c "$core" "$@" >/dev/null 2>&1 </dev/null
        cpus+=($(tail -1 "$work/time" | awk '{printf "%d", ($1 + $2) * 1000}'))
    done
    printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}'; }

status=0
for codec in mpeg4 mjpeg; do
    clip=$work/clip_$codec.avi
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=8 -c:v "$codec" -q:v 3 "$clip"
    ours=$(cpu_median env -u DISPLAY "$kvmedia" play "$clip" --stats)
    paced=$(cpu_median ffmpeg -nostdin -loglevel error -re -threads 1 -i "$clip" -pix_fmt bgra -f null -)
    fast=$(cpu_median ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f null -)
    r=$(ratio "$ours" "$paced")
    echo "$codec 640x480 8 s: kvmedia play ${ours} ms cpu; ffmpeg -re bgra ${paced} ms, ratio ${r} (limit ${limit});" \
         "ffmpeg -f null unpaced ${fast} ms, ratio $(ratio "$ours" "$fast")"
    awk -v r="$r" -v l="$limit" 'BEGIN {exit !(r <= l)}' || status=1
done
exit $status
