#!/usr/bin/env bash
# Speed of the MPEG and MP4 save roads: `kvmedia save` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to
# MPEG-1 (sub type 11, 940 kbit/s), DVD MPEG-2 (sub type 3 at 720x576, 6 Mbit/s), MP4 with MPEG-4 and AAC
# and MP4 with H.264 and AAC (1,000 kbit/s each), against ffmpeg with the same codec, size, rate and bit
# rates, each on one core (taskset), one run, in the same run. Passes when each takes at most 1.2 times
# ffmpeg's time.
# Usage: bench/media_save/kvmedia_mpeg_mp4_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
limit=1.2
# shellcheck source=bench_common.sh
. "$here/bench/media_save/bench_common.sh"
ff=(ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip")

pass=1
# name, our ms, their ms, our file, their file
report() {
    local r
    r=$(ratio "$2" "$3")
    echo "$1: kvmedia $2 ms ($(size "$4") bytes), ffmpeg $3 ms ($(size "$5") bytes), ratio $r (limit $limit)"
    if ! awk -v r="$r" -v l="$limit" 'BEGIN {exit !(r <= l)}'; then pass=0; fi
}

ours=$(time_ms "$kvmedia" save "$clip" "$work/mpeg1.mpg" --subtype 11 --quality 50)
theirs=$(time_ms "${ff[@]}" -c:v mpeg1video -b:v 940k -maxrate 1856k -bufsize 1835008 -bf 0 -g 15 \
    -c:a mp2 -b:a 192k -f mpeg "$work/ff-mpeg1.mpg")
report "MPEG-1        " "$ours" "$theirs" "$work/mpeg1.mpg" "$work/ff-mpeg1.mpg"
ours=$(time_ms "$kvmedia" save "$clip" "$work/dvd.mpg" --subtype 3 --width 720 --height 576 --quality 50)
theirs=$(time_ms "${ff[@]}" -s 720x576 -c:v mpeg2video -b:v 6000k -maxrate 6800k -bufsize 1835008 -bf 0 \
    -g 15 -c:a mp2 -b:a 160k -f dvd "$work/ff-dvd.mpg")
report "DVD MPEG-2    " "$ours" "$theirs" "$work/dvd.mpg" "$work/ff-dvd.mpg"
ours=$(time_ms "$kvmedia" save "$clip" "$work/mpeg4.mp4" --type 14 --quality 1000 \
    --video-compressor "Lumora MPEG4 Encoder" --audio-compressor "Lumora AAC Encoder")
theirs=$(time_ms "${ff[@]}" -c:v mpeg4 -b:v 1000k -bf 0 -c:a aac -b:a 128k "$work/ff-mpeg4.mp4")
report "MP4 MPEG-4+AAC" "$ours" "$theirs" "$work/mpeg4.mp4" "$work/ff-mpeg4.mp4"
ours=$(time_ms "$kvmedia" save "$clip" "$work/h264.mp4" --type 14 --quality 1000 \
    --video-compressor "Lumora H.264 Encoder" --audio-compressor "Lumora AAC Encoder")
theirs=$(time_ms "${ff[@]}" -c:v libx264 -b:v 1000k -tune zerolatency -c:a aac -b:a 128k "$work/ff-h264.mp4")
report "MP4 H.264+AAC " "$ours" "$theirs" "$work/h264.mp4" "$work/ff-h264.mp4"
[ "$pass" = 1 ]
