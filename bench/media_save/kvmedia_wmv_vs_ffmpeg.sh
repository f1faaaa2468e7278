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
# shellcheck source=bench_common.sh
. "$here/bench/media_save/bench_common.sh"

ours=$(time_ms "$kvmedia" save "$clip" "$work/ours.wmv" --subtype 2)
theirs=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip" -c:v wmv2 -b:v 768k -c:a wmav2 \
    -b:a 128k "$work/ffmpeg.wmv")
ratio=$(ratio "$ours" "$theirs")
echo "WMV 8 768k + WMA 2 128k: kvmedia ${ours} ms ($(size "$work/ours.wmv") bytes), ffmpeg ${theirs} ms" \
     "($(size "$work/ffmpeg.wmv") bytes), ratio ${ratio} (limit ${limit})"
awk -v r="$ratio" -v l="$limit" 'BEGIN {exit !(r <= l)}'
