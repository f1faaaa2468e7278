#!/bin/bash
# The desktop application with the capture plug-in and the simulated camera of a device host:
#   device_host_camera.sh CASE HUBVANE DEVHOST KVCAPTURE WORK
# preview       the main window shows the camera's picture (against a kvcapture --device frame)
# still-button  the camera's still button makes the application post WM_SNAPSHOT_NOTIFY within 50 ms of
#               the program's clock and a still picture is taken
# no-camera     without a device host: no picture, no message, the window stays usable
# camera-busy   another program holds the camera: the application opens nothing and shows no message
# profile       Profile.lum lists the simulated camera (and the device list has it): its record takes the
#               device path, which the application keeps as its video device
# unlisted      Profile.lum lists other cameras only: the camera still previews, no device name is kept
# disk-full     a clip into a media folder on a 1 MB drive: the element's 1240 gives its message, the clip
#               box is unchecked again
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 KVCAPTURE=$4 WORK=$5
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
mkdir -p "$WORK" || exit 1
SCENE=$WORK.scene.png
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
SCRIPT=$WORK.script
# The live picture's place in the main window: `webcam`, 320 x 240 at (18, 74).
CROP="crop=320:240:18:74"
# Script lines that wait, with hang guards only, for the preview's first painted picture and for a hook's
# word (the hook touches WORK/NAME).
PREVIEW_SHOWN='waittrace "preview: first picture shown" 240000'
hook_says() { echo "waitfile @WORK@/$1 240000"; }

# Gray bytes of a PNG region (or of the whole picture scaled to 320 x 240).
gray() { ffmpeg -v error -nostdin -i "$1" -vf "$2,format=gray" -f rawvideo -y "$3"; }
psnr() {
  python3 - "$1" "$2" <<'PY'
import math, sys
a = open(sys.argv[1], 'rb').read(); b = open(sys.argv[2], 'rb').read()
if not a or len(a) != len(b): print(0); sys.exit()
mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
print(99 if mse == 0 else round(10 * math.log10(255 * 255 / mse), 1))
PY
}
distinct() { python3 -c "import sys; print(len(set(open(sys.argv[1],'rb').read())))" "$1"; }

case "$CASE" in
preview)
  # The picture once the preview has painted its first one.
  printf '%s\n' "$PREVIEW_SHOWN" 'snapshot "Orvane Hubvane" @WORK@/main.png' quit >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --check '
    "'"$KVCAPTURE"'" --device --frames 1 --output "$WORK/frame.y4m" >"$WORK/kvcapture.log" 2>&1 || exit 1
    ffmpeg -v error -nostdin -i "$WORK/frame.y4m" -frames:v 1 -y "$WORK/frame.png" || exit 1' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  gray "$WORK/frame.png" "scale=320:240" "$WORK/frame.gray" || exit 1
  gray "$WORK/main.png" "$CROP" "$WORK/preview.gray" || { echo "FAIL: no main window picture"; exit 1; }
  p=$(psnr "$WORK/preview.gray" "$WORK/frame.gray")
  echo "preview against the kvcapture frame: $p dB"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 20 else 1)" "$p" ||
    { echo "FAIL: the main window does not show the camera's picture"; exit 1; }
  echo "preview checked"
  ;;
still-button)
  # The first script command runs once the window and its camera are set up (still button armed). After
  # the message a second more, in which a second message would show.
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/armed.png' 'waittrace "WM_SNAPSHOT_NOTIFY posted" 240000' \
    'wait 1000' quit >"$SCRIPT"
  "$HARNESS" --trace --hook 'wait_for_file "$WORK/armed.png" &&
      wait_for_text "$WORK/app.err" "still button event: KsEvent answered" && press_still_button && echo pressed' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  line=$(grep -o "snapshot event at [0-9]* ms, WM_SNAPSHOT_NOTIFY posted at [0-9]* ms" "$WORK/app.err" | head -1)
  [ -n "$line" ] || { echo "FAIL: the snapshot event never came"; exit 1; }
  echo "$line"
  set -- $(echo "$line" | grep -o "[0-9][0-9]*")
  [ $(($2 - $1)) -ge 0 ] && [ $(($2 - $1)) -le 50 ] || { echo "FAIL: posted $(($2 - $1)) ms after the event"; exit 1; }
  echo "posted $(($2 - $1)) ms after the event"
  [ "$(grep -c "snapshot event at" "$WORK/app.err")" -eq 1 ] || { echo "FAIL: one press, more than one message"; exit 1; }
  still=$(find "$WORK/state/files" -iname "*.jpg" -newer "$WORK/armed.png" | head -1)
  [ -n "$still" ] || { echo "FAIL: no still picture was taken"; exit 1; }
  identify "$still" 2>/dev/null | grep -q "JPEG 640x480" || { echo "FAIL: $still is not a 640 x 480 JPEG"; exit 1; }
  echo "still button checked: $(basename "$still")"
  ;;
no-camera)
  printf '%s\n' 'waittrace "capture status 1229" 240000' 'snapshot "Orvane Hubvane" @WORK@/main.png' quit >"$SCRIPT"
  "$HARNESS" --no-devhost --trace "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  grep -q 'OrvaneHubvane: message' "$WORK/app.err" && { echo "FAIL: a message box"; exit 1; }
  grep -q "capture status 1229" "$WORK/app.err" || { echo "FAIL: no 1229 from the element"; exit 1; }
  gray "$WORK/main.png" "$CROP" "$WORK/preview.gray" || { echo "FAIL: no main window picture"; exit 1; }
  n=$(distinct "$WORK/preview.gray")
  echo "levels in the picture area: $n"
  [ "$n" -le 4 ] || { echo "FAIL: a picture without a camera"; exit 1; }
  echo "no camera checked"
  ;;
camera-busy)
  # The hook tells the script when the element has given up on the camera.
  printf '%s\n' "$(hook_says refused)" 'snapshot "Orvane Hubvane" @WORK@/main.png' quit >"$SCRIPT"
  "$HARNESS" --devhost-arg --realtime --trace \
    --hook 'wait_for_text "$WORK/app.err" "capture status (1232|1237)" 240 && touch "$WORK/refused"' \
    --setup '"'"$KVCAPTURE"'" --device --size 160x120 --frames 9000 --output "$WORK/busy.y4m" \
      >"$WORK/busy.log" 2>&1 & echo $! >"$WORK/busy.pid"
    for _ in $(seq 600); do [ -s "$WORK/busy.y4m.part" ] && exit 0; sleep 0.1; done; exit 1' \
    --check 'kill "$(cat "$WORK/busy.pid")"; wait "$(cat "$WORK/busy.pid")" 2>/dev/null; true' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT"
  rc=$?
  [ -f "$WORK/busy.pid" ] && kill "$(cat "$WORK/busy.pid")" 2>/dev/null
  [ $rc -eq 0 ] || exit 1
  grep -q 'OrvaneHubvane: message' "$WORK/app.err" && { echo "FAIL: a message box"; exit 1; }
  grep -q -E "capture status (1232|1237)" "$WORK/app.err" || { echo "FAIL: no 1232 or 1237 from the element"; exit 1; }
  gray "$WORK/main.png" "$CROP" "$WORK/preview.gray" || exit 1
  n=$(distinct "$WORK/preview.gray")
  echo "levels in the picture area: $n"
  [ "$n" -le 4 ] || { echo "FAIL: a picture from a camera in use"; exit 1; }
  echo "camera in use checked"
  ;;
profile | unlisted)
  printf '%s\n' "$PREVIEW_SHOWN" 'snapshot "Orvane Hubvane" @WORK@/main.png' quit >"$SCRIPT"
  if [ "$CASE" = profile ]; then listed='1=KV Camera\nVID1=vid_fff0\nPID1=pid_0001\nPRI1=2\n'; else listed=''; fi
  "$HARNESS" --trace --env KV_SETUPAPI_DEVICES=@WORK@/devices.txt --setup '
    printf "USB\\VID_FFF0&PID_0001&REV_0100|USB\\VID_FFF0&PID_0001\n" >"$WORK/devices.txt"
    printf "[Device Info]\nDevice Count=2\n0=Other\nVID0=vid_1234\nPID0=pid_6001\n'"$listed"'" >"$PROGRAM_DIR/Profile.lum"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || exit 1
  ini="$WORK/config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini"
  gray "$WORK/main.png" "$CROP" "$WORK/preview.gray" || exit 1
  n=$(distinct "$WORK/preview.gray")
  [ "$n" -gt 16 ] || { echo "FAIL: no picture ($n levels)"; exit 1; }
  if [ "$CASE" = profile ]; then
    grep -a -i "^VideoDevice *=.*vid_fff0&pid_0001" "$ini" || { echo "FAIL: the listed camera was not kept"; cat "$ini"; exit 1; }
  else
    grep -a -i "^VideoDevice" "$ini" && { echo "FAIL: an unlisted camera was kept"; exit 1; }
  fi
  echo "$CASE checked"
  ;;
disk-full)
  # "Record a clip" at (362, 126) of the main window. The message box opens inside the click, where
  # the script cannot go on: the hook ends the program once the message is there.
  printf '%s\n' "$PREVIEW_SHOWN" 'click "Orvane Hubvane" 362 126' 'wait 60000' quit >"$SCRIPT"
  "$HARNESS" --trace --tmpfs-drive T:1m \
    --hook 'wait_for_text "$WORK/app.err" "capture message 0x402" && sleep 1 && end_application' --setup '
    printf "[General]\nMedia Folder=T:\\Clips\n" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" >"$WORK.log" 2>&1
  rc=$?
  cat "$WORK.log"
  grep -q "^SKIP:" "$WORK.log" && { echo "disk-full skipped: checked nothing"; exit 0; }
  [ $rc -eq 0 ] || exit 1
  grep -a -q "capture status 1240" "$WORK/app.err" || { echo "FAIL: no 1240 from the element"; exit 1; }
  grep -a -q "capture message 0x402: The recording stopped because the disk is full." "$WORK/app.err" ||
    { echo "FAIL: no disk-full message"; exit 1; }
  echo "disk-full checked"
  ;;
*)
  echo "unknown case $CASE"; exit 1 ;;
esac
