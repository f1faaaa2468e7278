#!/usr/bin/env bash
# Speed of the Windows Media save: `kvmedia save` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to
# WMV 8 at 768 kbit/s with WMA 2 at 128 kbit/s (the 640 x 480 profile, index 2), against
# `ffmpeg -threads 1 -c:v wmv2 -b:v 768k -c:a wmav2 -b:a 128k`, each on one core (taskset), one run, in
# the same run. Passes when kvmedia takes at most 1.2 times ffmpeg's time. Prints times and file sizes.
# Usage: bench/media_save/kvmedia_wmv_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
limit=1.2
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-wmv.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
clip=$work/clip.avi
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=30 \
    -f lavfi -i sine=frequency=440:duration=30:sample_rate=44100 -ac 2 -c:v mpeg4 -q:v 3 -g 25 \
    -c:a pcm_s16le "$clip"

# Wall time in milliseconds of one run on one core.
time_ms() {
    local a b
    a=$(date +%s%N)
    taskset -c "$core" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 2; }
    b=$(date +%s%N)
    echo $(((b - a) / 1000000))
}
size() { stat -c %s "$1"; }

ours=$(time_ms "$kvmedia" save "$clip" "$work/ours.wmv" --subtype 2)
theirs=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip" -c:v wmv2 -b:v 768k -c:a wmav2 \
    -b:a 128k "$work/ffmpeg.wmv")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}')
echo "WMV 8 768k + WMA 2 128k: kvmedia ${ours} ms ($(size "$work/ours.wmv") bytes), ffmpeg ${theirs} ms" \
     "($(size "$work/ffmpeg.wmv") bytes), ratio ${ratio} (limit ${limit})"
awk -v r="$ratio" -v l="$limit" 'BEGIN {exit !(r <= l)}'
