#!/usr/bin/env bash
# kvmedia save onto a full disk: WAV, GIF, WMV and AVI saves into a 1 MiB tmpfs in a private mount namespace. The
# requirement ends the save when a write fails, the end answers 0 (exit status 7), and nothing is left.
# Usage: save_full_disk.sh KVMEDIA WORK_FOLDER
set -u
kvmedia=$1
work=$2
fail() { echo "FAIL: $*"; cat "$work"/*.txt 2>/dev/null; exit 1; }
if ! unshare -m true 2>/dev/null; then echo "no private mount namespace here: skipped"; exit 0; fi
rm -rf "$work"
mkdir -p "$work/small"
unshare -m bash -c '
  set -u
  mount -t tmpfs -o size=1m tmpfs "$2/small" || exit 3
  "$1" save --pattern 8x8 "$2/small/long.wav" --audio-ms 60000 >"$2/wav.txt" 2>&1
  echo $? >"$2/wav.rc"
  "$1" save --pattern 640x480 "$2/small/long.gif" --rate 10 --video-ms 60000 >"$2/gif.txt" 2>&1
  echo $? >"$2/gif.rc"
  "$1" save --pattern 640x480 "$2/small/long.wmv" --subtype 4 --video-ms 60000 >"$2/wmv.txt" 2>&1
  echo $? >"$2/wmv.rc"
  "$1" save --pattern 320x240 "$2/small/long.avi" --video-ms 20000 >"$2/avi.txt" 2>&1
  echo $? >"$2/avi.rc"
  ls -A "$2/small" >"$2/left.txt"
  umount "$2/small"
' _ "$kvmedia" "$work" || fail "tmpfs runs"
for kind in wav gif wmv avi; do
  [ "$(cat "$work/$kind.rc")" = 7 ] || fail "$kind: exit status $(cat "$work/$kind.rc"), not 7"
  grep -q '^end: 0$' "$work/$kind.txt" || fail "$kind: the end did not answer 0"
done
# The saves stopped when the disk was full, long before their lengths.
grep -q '^audio saved: 60000 ms$' "$work/wav.txt" && fail "wav: the save went on after the disk was full"
grep -q '^video saved: 60000 ms$' "$work/gif.txt" && fail "gif: the save went on after the disk was full"
grep -q '^video saved: 60000 ms$' "$work/wmv.txt" && fail "wmv: the save went on after the disk was full"
[ -s "$work/left.txt" ] && fail "files left on the full disk: $(cat "$work/left.txt")"
echo "full disk: every save refused its end, nothing left"
exit 0
