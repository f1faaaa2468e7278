#!/bin/bash
# The element's stills and clips from the simulated camera filming a still picture: a JPEG at the
# capture size that matches a frame captured by kvcapture, an MPEG clip with its sound, and the
# free-disk limit on a small tmpfs (at the start: 1240, nothing recorded; a disk that fills during
# the clip: the clip ends, 1234, and the file still reads). Waits are hang guards only.
set -u
KVELEMENT=$1 DEVHOST=$2 KVCAPTURE=$3 WORK=$4
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$WORK/scene.png" || fail "no scene"
export KV_DEVICE_SOCKET=$WORK/host.socket
"$DEVHOST" --socket "$KV_DEVICE_SOCKET" --source "$WORK/scene.png" --realtime >"$WORK/devhost.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null; wait $host 2>/dev/null; umount "$WORK/small" 2>/dev/null' EXIT
for _ in $(seq 600); do
  [ -S "$KV_DEVICE_SOCKET" ] && break
  kill -0 $host 2>/dev/null || { cat "$WORK/devhost.log"; fail "device host ended"; }
  sleep 0.1
done
SIZE=$((320 | 240 << 16))
"$KVELEMENT" --cmd 44:1 --cmd 25:$SIZE:i --cmd 26:$SIZE:i --cmd 2:i --until-picture 60000 \
  --cmd 6:4:"$WORK/shot.jpg" --cmd 4:i --cmd 7:5:"$WORK/clip.mpg" --cmd 19:1 --cmd 4:i --until-status 3:60000 \
  --wait 3000 --cmd 5 --cmd 18 >"$WORK/out.txt" 2>&1
rc=$?
cat "$WORK/out.txt"
[ $rc -eq 0 ] || fail "kvelement failed ($rc)"
grep -q "^status 1243$" "$WORK/out.txt" || fail "no 1243 for the stopped clip"
# The still: a JPEG of the capture size whose picture is the camera's.
[ "$(identify -format '%m %w %h' "$WORK/shot.jpg")" = "JPEG 320 240" ] || fail "the still is not a 320x240 JPEG"
"$KVCAPTURE" --device --frames 1 --size 320x240 --output "$WORK/ref.y4m" >"$WORK/kvcapture.log" 2>&1 ||
  { cat "$WORK/kvcapture.log"; fail "kvcapture"; }
psnr=$(ffmpeg -nostdin -i "$WORK/shot.jpg" -i "$WORK/ref.y4m" -lavfi "[0:v]format=yuv420p[a];[a][1:v]psnr" -f null - 2>&1 |
  sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
echo "still against kvcapture: PSNR $psnr dB"
python3 -c "import sys; v=sys.argv[1]; sys.exit(0 if v and (v=='inf' or float(v) > 30) else 1)" "$psnr" ||
  fail "the still does not match the camera's frame"
# The clip: 320x240 MPEG-1 video and the stereo 44.1 kHz MPEG audio of kind 5, the sound as long as
# the pictures (within a frame).
probe() { ffprobe -v error -select_streams "$1" -show_entries "$2" -of default=nw=1:nk=1 "$WORK/clip.mpg"; }
[ "$(probe v:0 stream=codec_name,width,height | tr '\n' ' ')" = "mpeg1video 320 240 " ] || fail "video stream"
[ "$(probe a:0 stream=codec_name,sample_rate,channels | tr '\n' ' ')" = "mp2 44100 2 " ] || fail "audio stream"
rate=$(probe v:0 stream=r_frame_rate)
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$WORK/clip.mpg")
# Stream lengths from the decoded frames (program-stream packets do not all carry a time).
frame=$(python3 -c "n,d=map(int,'$rate'.split('/')); print(d/n)")
vdur=$(python3 -c "print($frames * $frame)")
aframes=$(ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames -of csv=p=0 "$WORK/clip.mpg")
adur=$(python3 -c "print($aframes * 1152 / 44100)")
format=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/clip.mpg")
echo "clip: $frames frames at $rate, video ${vdur}s, audio ${adur}s, file ${format}s"
python3 - "$frames" "$rate" "$vdur" "$adur" "$format" <<'PY' || fail "clip timing"
import sys
frames, rate, vdur, adur, whole = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
n, d = (int(x) for x in rate.split('/'))
frame = d / n
# Sound is written in whole 1,152-sample frames up to the pictures' time and the encoder flushes one
# more: it may run a few of those frames past the pictures, never short of them.
ok = frames > 10 and vdur - frame <= adur <= vdur + frame + 4 * 1152 / 44100 and abs(whole - max(vdur, adur)) <= 2 * frame + 4 * 1152 / 44100
sys.exit(0 if ok else 1)
PY
echo "clip checked"

# The free-disk limit on a small tmpfs, drive T: in a private mount namespace.
if ! unshare -m true 2>/dev/null; then
  # util-linux comes with scripts/deps.sh: under CI a missing mount namespace is a failure.
  [ -n "${CI:-}" ] && { echo "FAIL: CI is set and unshare -m does not work here"; exit 1; }
  echo "no private mount namespace here: tmpfs part skipped"; exit 0
fi
mkdir -p "$WORK/small"
unshare -m bash -c '
  set -u
  mount -t tmpfs -o size=512k tmpfs "$1/small" || exit 3
  KV_DRIVE_T="$1/small" "$2" --cmd 44:1 --cmd 2:i --until-picture 60000 --cmd 19:1 --cmd "7:5:s=T:\\low.mpg" \
    --cmd 4:i --cmd 20:0:i --cmd 18 >"$1/low.txt" 2>&1 || exit 4
  ls "$1/small" >"$1/low.ls"
  umount "$1/small"
  mount -t tmpfs -o size=1300k tmpfs "$1/small" || exit 3
  KV_DRIVE_T="$1/small" "$2" --cmd 44:1 --cmd 2:i --until-picture 60000 --cmd 19:1 --cmd "7:5:s=T:\\full.mpg" \
    --cmd 4:i --until-status 4:120000 --cmd 5 --cmd 18 >"$1/full.txt" 2>&1 || exit 5
  cp "$1/small/full.mpg" "$1/full.mpg"
' _ "$WORK" "$KVELEMENT"
rc=$?
cat "$WORK/low.txt" "$WORK/full.txt" 2>/dev/null
[ $rc -eq 0 ] || fail "tmpfs runs ($rc)"
grep -Pzq "status 1240\n48/4 -> 0\n  p1 = 0\n48/20 -> 0\n  p2 = 0\n" "$WORK/low.txt" || fail "a low disk did not refuse the clip with 1240"
[ -s "$WORK/low.ls" ] && fail "a refused clip left a file"
grep -q "^48/4 -> 0$" "$WORK/full.txt" && grep -Pzq "48/4 -> 0\n  p1 = 1\n" "$WORK/full.txt" || fail "the clip on the tmpfs did not start"
grep -q "^status 1234$" "$WORK/full.txt" || fail "a full disk did not end the clip with 1234"
ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$WORK/full.mpg" | grep -q mpeg1video ||
  fail "the clip cut short by the full disk does not read"
echo "free-disk limit checked"
