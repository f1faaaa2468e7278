#!/usr/bin/env bash
# kvmedia convert onto a full disk: an AVI conversion (20 MiB wanted at the start) into a 2 MiB tmpfs in a
# private mount namespace ends with -6 (exit status 16); an MPEG one (no check at the start, the writer's
# failure seen at its end) with -6 or -1. Neither leaves anything, neither the file nor a part.
# Usage: convert_full_disk.sh KVMEDIA WORK_FOLDER
set -u
kvmedia=$1
work=$2
fail() { echo "FAIL: $*"; cat "$work"/*.txt 2>/dev/null; exit 1; }
if ! unshare -m true 2>/dev/null; then echo "no private mount namespace here: skipped"; exit 0; fi
command -v ffmpeg >/dev/null || { echo "no ffmpeg: skipped"; exit 0; }
rm -rf "$work"
mkdir -p "$work/small"
ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=25:duration=40 -f lavfi -i sine=duration=40 \
  -c:v mpeg4 -q:v 2 -c:a pcm_s16le "$work/src.avi" || fail "ffmpeg"
unshare -m bash -c '
  set -u
  mount -t tmpfs -o size=2m tmpfs "$2/small" || exit 3
  "$1" convert "$2/src.avi" "$2/small/long.mpg" --size 640x480 --quality 100 >"$2/mpg.txt" 2>&1
  echo $? >"$2/mpg.rc"
  "$1" convert "$2/src.avi" "$2/small/long.avi" --size 320x240 --video-compressor "MJPEG Compressor" \
    >"$2/avi.txt" 2>&1
  echo $? >"$2/avi.rc"
  ls -A "$2/small" >"$2/left.txt"
  umount "$2/small"
' _ "$kvmedia" "$work" || fail "tmpfs runs"
[ "$(cat "$work/avi.rc")" = 16 ] || fail "avi: exit status $(cat "$work/avi.rc"), not 16"
grep -q '^result: -6$' "$work/avi.txt" || fail "avi: the result was not -6"
case "$(cat "$work/mpg.rc")" in 16 | 11) ;; *) fail "mpg: exit status $(cat "$work/mpg.rc")" ;; esac
[ -s "$work/left.txt" ] && fail "files left on the full disk: $(cat "$work/left.txt")"
echo "full disk: both conversions failed, nothing left"
exit 0
