#!/bin/bash
# The desktop application's capture road against the simulated camera of a device host:
#   device_host_capture.sh CASE HUBVANE DEVHOST KVCAPTURE WORK
# snapshot  a click on butn_image and then the camera's still button (WM_SNAPSHOT_NOTIFY) each write
#           <media folder>\Picture<N>.jpg at [Resolution] Image, showing the camera's picture, and move
#           [General] Image Count from N to N+1
# record    chck_video clicked twice writes a clip ffprobe reads; the record clock reaches 00:03 no sooner
#           than three seconds of the program's clock after it started
# zoom      the zoom box and a drag of the zoom slider set the driver's zoom: a kvcapture --device frame
#           taken afterwards is the centre of the camera's picture, enlarged by the slider's zoom
# The script's click points are the controls' places in the 720 x 540 main window of main.lui.
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 KVCAPTURE=$4 WORK=$5
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
mkdir -p "$(dirname "$WORK")" || exit 1
SCENE=$WORK.scene.png
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
SCRIPT=$WORK.script
# The preview starts on a timer of the element after the window is up; the stills need it running. The
# script waits for its first painted picture (the time is a hang guard only).
PREVIEW_STARTS='waittrace "preview: first picture shown" 240000'
IMAGE_BUTTON="526 94" VIDEO_BOX="526 126" ZOOM_BOX="526 186"

# PSNR in dB of two pictures, each brought to 320 x 240 grey after its own filter ("null" for none).
psnr() {
  ffmpeg -v error -nostdin -i "$1" -vf "$2,scale=320:240,format=gray" -f rawvideo -y "$WORK/a.gray" || return 1
  ffmpeg -v error -nostdin -i "$3" -vf "$4,scale=320:240,format=gray" -f rawvideo -y "$WORK/b.gray" || return 1
  python3 - "$WORK/a.gray" "$WORK/b.gray" <<'PY'
import math, sys
a = open(sys.argv[1], 'rb').read(); b = open(sys.argv[2], 'rb').read()
if not a or len(a) != len(b): print(0); sys.exit()
mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
print(99 if mse == 0 else round(10 * math.log10(255 * 255 / mse), 1))
PY
}
at_least() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" "$1" "$2"; }
frame_check='"'"$KVCAPTURE"'" --device --frames 1 --output "$WORK/frame.y4m" >"$WORK/kvcapture.log" 2>&1 &&
  ffmpeg -v error -nostdin -i "$WORK/frame.y4m" -frames:v 1 -y "$WORK/frame.png"'
ini() { find "$WORK/config" -name OHubvane.ini | head -1; }
album() { echo "$WORK/state/files/c/Hubvane Album"; }

case "$CASE" in
snapshot)
  # 800 x 600 is no size of the camera: the nearest is taken and the picture brought to 800 x 600.
  # The click takes its still before the script goes on; the still button's message is handled before the
  # script's next line after its trace, then a second more in which a third picture would show.
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' "$PREVIEW_STARTS" "click \"Orvane Hubvane\" $IMAGE_BUTTON" \
    'snapshot "Orvane Hubvane" @WORK@/clicked.png' 'waittrace "WM_SNAPSHOT_NOTIFY posted" 240000' 'wait 1000' \
    'quit' >"$SCRIPT"
  "$HARNESS" --trace --source "$SCENE" \
    --setup 'printf "[General]\nImage Count=5\n[Resolution]\nImage=%d\n" $((800 | 600 << 16)) >"$USER_DATA/OHubvane.ini"' \
    --hook 'wait_for_file "$WORK/clicked.png" || exit 1
      grep -q "^Image Count=6" "$USER_DATA/OHubvane.ini" || { echo "the click left the counter"; exit 1; }
      press_still_button && echo "still button pressed"' \
    --check "$frame_check" "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  grep -q "WM_SNAPSHOT_NOTIFY posted" "$WORK/app.err" || { echo "FAIL: no snapshot message"; exit 1; }
  for n in 5 6; do
    f="$(album)/Picture$n.jpg"
    [ -f "$f" ] || { echo "FAIL: no Picture$n.jpg"; ls -R "$WORK/state/files"; exit 1; }
    identify "$f" | grep -q "JPEG 800x600 " || { echo "FAIL: $(identify "$f")"; exit 1; }
    p=$(psnr "$f" null "$WORK/frame.png" null) || exit 1
    echo "Picture$n.jpg: 800 x 600, $p dB against the camera's frame"
    at_least "$p" 25 || { echo "FAIL: Picture$n.jpg is not the camera's picture"; exit 1; }
  done
  [ -z "$(find "$(album)" -name 'Picture7.jpg')" ] || { echo "FAIL: a third picture"; exit 1; }
  grep -q "^Image Count=7" "$(ini)" || { echo "FAIL: the image counter"; cat "$(ini)"; exit 1; }
  echo "image counter 5 -> 6 -> 7"
  echo "snapshot checked"
  ;;
record)
  # Recording until the record clock shows 00:03; the stop ends with the element's 1243 (clip closed).
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' "$PREVIEW_STARTS" "click \"Orvane Hubvane\" $VIDEO_BOX" \
    'waittrace "record clock 00:03" 240000' 'snapshot "Orvane Hubvane" @WORK@/recording.png' \
    "click \"Orvane Hubvane\" $VIDEO_BOX" 'waittrace "capture status 1243" 240000' 'quit' >"$SCRIPT"
  "$HARNESS" --trace --source "$SCENE" --setup 'printf "[General]\nVideo Count=2\n" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  clip="$(album)/Clip2.mpg"
  [ -f "$clip" ] || { echo "FAIL: no Clip2.mpg"; ls -R "$WORK/state/files"; exit 1; }
  codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$clip")
  [ -n "$codec" ] || { echo "FAIL: ffprobe finds no video in the clip"; exit 1; }
  echo "Clip2.mpg: $codec"
  grep -q "^Video Count=3" "$(ini)" || { echo "FAIL: the clip counter"; cat "$(ini)"; exit 1; }
  start=$(grep -o "record clock started at [0-9]* ms" "$WORK/app.err" | head -1 | grep -o "[0-9][0-9]*")
  three=$(grep -o "record clock 00:03 at [0-9]* ms" "$WORK/app.err" | head -1 | grep -o "[0-9][0-9]* ms" | grep -o "[0-9]*")
  [ -n "$start" ] && [ -n "$three" ] || { echo "FAIL: the clock never showed 00:03"; exit 1; }
  [ $((three - start)) -ge 3000 ] || { echo "FAIL: 00:03 after $((three - start)) ms"; exit 1; }
  echo "record clock 00:03 shown $((three - start)) ms after it started"
  echo "record checked"
  ;;
zoom)
  # Zoom range 1-8: slider 100-800, inverted; the thumb starts at 800 (zoom 1) near the bottom and is
  # dragged to the point of 700, zoom (800 - 700) / 100 + 1 = 2.
  # The box shows the slider and the drag sets the zoom before the script goes on; the slider's line says so.
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' "$PREVIEW_STARTS" "click \"Orvane Hubvane\" $ZOOM_BOX" \
    'drag "Orvane Hubvane" 344 300 344 270' 'waittrace "zoom slider at" 240000' 'snapshot "Orvane Hubvane" @WORK@/zoomed.png' \
    'quit' >"$SCRIPT"
  "$HARNESS" --trace --source "$SCENE" --setup 'printf "[General]\nType=2\n" >"$PROGRAM_DIR/OHubvane.set"' \
    --check "$frame_check" "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  grep "zoom slider at" "$WORK/app.err" | tail -1
  grep "zoom slider at" "$WORK/app.err" | tail -1 | grep -q "at 700 of 1.00-8.00: zoom 2.00" ||
    { echo "FAIL: the slider's zoom"; exit 1; }
  # The frame against the camera's picture cut to the centre at zoom 1.5, 2 and 2.5.
  best=0 best_zoom=""
  for z in 1.5 2 2.5; do
    p=$(psnr "$WORK/frame.png" null "$SCENE" "crop=iw/$z:ih/$z") || exit 1
    echo "frame against the centre at zoom $z: $p dB"
    if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$p" "$best"; then
      best=$p best_zoom=$z
    fi
  done
  [ "$best_zoom" = 2 ] && at_least "$best" 25 || { echo "FAIL: the driver's picture is not zoomed 2 times"; exit 1; }
  echo "zoom checked"
  ;;
*)
  echo "unknown case $CASE"; exit 1 ;;
esac
