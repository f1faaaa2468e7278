#!/usr/bin/env bash
# Speed of the save road: `kvmedia save` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to an
# animated GIF at 10 frames a second and to MP3 at 128 kbit/s, against ffmpeg's own GIF (palettegen and
# paletteuse) and libmp3lame, each on one core (taskset), one run, in the same run. Passes when the GIF
# takes at most 0.8 times ffmpeg's time and the MP3 at most 1.2 times. Prints times and file sizes.
# Usage: bench/media_save/kvmedia_save_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
gif_limit=0.8
mp3_limit=1.2
# shellcheck source=bench_common.sh
. "$here/bench/media_save/bench_common.sh"

gif_ours=$(time_ms "$kvmedia" save "$clip" "$work/ours.gif" --rate 10)
gif_theirs=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip" \
    -vf "fps=10,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/ffmpeg.gif")
mp3_ours=$(time_ms "$kvmedia" save "$clip" "$work/ours.mp3" --quality 128)
mp3_theirs=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip" -vn -c:a libmp3lame -b:a 128k \
    "$work/ffmpeg.mp3")
gif_ratio=$(ratio "$gif_ours" "$gif_theirs")
mp3_ratio=$(ratio "$mp3_ours" "$mp3_theirs")
echo "GIF 10 fps: kvmedia ${gif_ours} ms ($(size "$work/ours.gif") bytes), ffmpeg ${gif_theirs} ms" \
     "($(size "$work/ffmpeg.gif") bytes), ratio ${gif_ratio} (limit ${gif_limit})"
echo "MP3 128k:   kvmedia ${mp3_ours} ms ($(size "$work/ours.mp3") bytes), ffmpeg ${mp3_theirs} ms" \
     "($(size "$work/ffmpeg.mp3") bytes), ratio ${mp3_ratio} (limit ${mp3_limit})"
awk -v g="$gif_ratio" -v gl="$gif_limit" -v m="$mp3_ratio" -v ml="$mp3_limit" 'BEGIN {exit !(g <= gl && m <= ml)}'
