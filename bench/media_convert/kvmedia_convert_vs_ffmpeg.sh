#!/usr/bin/env bash
# Speed of the conversion road: `kvmedia convert` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to
# each target codec, against the ffmpeg CLI with the same codec, size, rate and bit rates
# (`-threads 1 -filter_threads 1`), each on one core (taskset), one run, in the same run. Passes when
# each takes at most 1.2 times ffmpeg's time (the GIF: at most ffmpeg's palettegen + paletteuse time);
# the uncompressed AVI and the WAV are reported only. KtrConvertMedia makes every MPEG target MPEG-1
# (sub type 11) and every type-14 MP4 MPEG-4 + AAC, so DVD MPEG-2 and H.264 are not conversion targets;
# MP4 through the MP4 engine (type 15) needs the maker's engine, which this build does not ship: not run.
# Usage: bench/media_convert/kvmedia_convert_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
limit=1.2
# shellcheck source=../media_save/bench_common.sh
. "$here/bench/media_save/bench_common.sh"
ff=(ffmpeg -nostdin -loglevel error -y -threads 1 -filter_threads 1 -i "$clip")
wav=$work/clip.wav
ffmpeg -nostdin -loglevel error -y -i "$clip" -vn -c:a pcm_s16le "$wav"

pass=1
# name, our ms, their ms, our file, their file, the limit (0: reported only)
report() {
    local r
    r=$(ratio "$2" "$3")
    echo "$1: kvmedia $2 ms ($(size "$4") bytes), ffmpeg $3 ms ($(size "$5") bytes), ratio $r" \
        "$([ "$6" != 0 ] && echo "(limit $6)" || echo "(reported only)")"
    if [ "$6" != 0 ] && ! awk -v r="$r" -v l="$6" 'BEGIN {exit !(r <= l)}'; then pass=0; fi
}
conv() { time_ms "$kvmedia" convert "$clip" "$@"; }

t=$(conv "$work/mjpeg.avi" --size 640x480 --video-compressor "MJPEG Compressor" --audio-compressor PCM)
f=$(time_ms "${ff[@]}" -c:v mjpeg -q:v 3 -c:a pcm_s16le "$work/ff-mjpeg.avi")
report "MJPEG AVI     " "$t" "$f" "$work/mjpeg.avi" "$work/ff-mjpeg.avi" $limit
t=$(conv "$work/mpeg4.avi" --size 640x480 --quality 800 --video-compressor "Lumora MPEG-4 Codec" \
    --audio-compressor PCM)
f=$(time_ms "${ff[@]}" -c:v mpeg4 -b:v 800k -bf 0 -c:a pcm_s16le "$work/ff-mpeg4.avi")
report "MPEG-4 AVI    " "$t" "$f" "$work/mpeg4.avi" "$work/ff-mpeg4.avi" $limit
t=$(conv "$work/dv.avi" --sub 1 --size 720x576 --audio-compressor PCM)
f=$(time_ms "${ff[@]}" -s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -ar 48000 -c:a pcm_s16le "$work/ff-dv.avi")
report "DV AVI        " "$t" "$f" "$work/dv.avi" "$work/ff-dv.avi" $limit
t=$(conv "$work/mpeg1.mpg" --size 640x480 --quality 50)
f=$(time_ms "${ff[@]}" -c:v mpeg1video -b:v 940k -maxrate 1856k -bufsize 1835008 -bf 0 -g 15 \
    -c:a mp2 -b:a 192k -f mpeg "$work/ff-mpeg1.mpg")
report "MPEG-1        " "$t" "$f" "$work/mpeg1.mpg" "$work/ff-mpeg1.mpg" $limit
t=$(conv "$work/mp4.mp4" --type 14)
f=$(time_ms "${ff[@]}" -s 320x240 -r 29.97 -c:v mpeg4 -b:v 768k -bf 0 -c:a aac -b:a 128k "$work/ff-mp4.mp4")
report "MP4 MPEG-4+AAC" "$t" "$f" "$work/mp4.mp4" "$work/ff-mp4.mp4" $limit
# A movie target needs the QuickTime 4 version record the library looks for (-14, exit status 24, without).
if taskset -c "$core" "$kvmedia" convert "$clip" "$work/probe.mov" --to 200 --size 64x48 >/dev/null 2>&1; then
t=$(conv "$work/jpeg.mov" --size 640x480 --video-compressor "JPEG Codec" --audio-compressor "16-bit big endian" \
    --quality 3)
f=$(time_ms "${ff[@]}" -c:v mjpeg -pix_fmt yuvj420p -q:v 3 -c:a pcm_s16be -f mov "$work/ff-jpeg.mov")
report "MOV jpeg      " "$t" "$f" "$work/jpeg.mov" "$work/ff-jpeg.mov" $limit
else
    echo "MOV jpeg      : not run (no QuickTime 4 version record on this machine)"
fi
t=$(conv "$work/wm.wmv" --size 640x480 --sub 4)
f=$(time_ms "${ff[@]}" -c:v wmv2 -b:v 1000k -c:a wmav2 -b:a 128k "$work/ff-wm.wmv")
report "WMV 8 + WMA 2 " "$t" "$f" "$work/wm.wmv" "$work/ff-wm.wmv" $limit
t=$(time_ms "$kvmedia" convert --audio "$wav" "$work/song.mp3" --quality 128)
f=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$wav" -c:a libmp3lame -b:a 128k "$work/ff-song.mp3")
report "MP3           " "$t" "$f" "$work/song.mp3" "$work/ff-song.mp3" $limit
t=$(conv "$work/anim.gif" --size 320x240 --rate 10)
f=$(time_ms "${ff[@]}" -filter_complex \
    "[0:v]fps=10,scale=320:240,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/ff-anim.gif")
report "GIF           " "$t" "$f" "$work/anim.gif" "$work/ff-anim.gif" 1.0
t=$(conv "$work/raw.avi" --size 640x480)
f=$(time_ms "${ff[@]}" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$work/ff-raw.avi")
report "AVI raw       " "$t" "$f" "$work/raw.avi" "$work/ff-raw.avi" 0
t=$(time_ms "$kvmedia" convert --audio "$wav" "$work/song.wav")
f=$(time_ms ffmpeg -nostdin -loglevel error -y -threads 1 -i "$wav" -c:a pcm_s16le "$work/ff-song.wav")
report "WAV           " "$t" "$f" "$work/song.wav" "$work/ff-song.wav" 0
[ "$pass" = 1 ]
