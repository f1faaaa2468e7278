#!/bin/bash
# The camera settings, video device, about and broadcast logo dialogs in the headless application against a
# device host, scripted by control names:
#   camera_dialogs_road.sh CASE HUBVANE DEVHOST WORK DATA
# camera-settings  from the menu (its picture equals DATA/camera_settings_dialog.png): 320 x 240 for
#                  pictures and clips stores [Resolution] Video 0x00F00140, the stream opens again at
#                  320 x 240 (the device host's reads) and the next clip is 320 x 240
# video-device     from the menu (DATA/video_device_dialog.png): OK on first use stores the keys, resets the
#                  sizes and reconnects once; OK again reconnects no more
# about            from the menu: exactly Splash.bmp's size and pixels outside the version line, the
#                  version line, a click closes it
# logo             from the logo box of a model-A camera: switched on, the preview shows the logo at the top
#                  right (DATA/broadcast_logo_dialog.png); OK stores [Add Logo] Show and the live picture
#                  then shows the logo
# camera-settings-x, video-device-x, about-x, logo-x, away-x
#                  that dialog on an Xvfb server of its own, opened as above: a real window of its size
#                  (SKIP without Xvfb or xwininfo, a failure under CI)
# leave            Cancel, the title-bar Close and Escape of each (the camera settings dialog from the menu and
#                  from the capture layout's picture size button) leave OHubvane.ini and every album file
#                  byte-identical
# twins            in the monitor layout the logo box and picture size button open nothing, before, while
#                  and after watching the room (that mode locks them); back in the capture layout the
#                  logo box of a model-A camera opens the logo dialog
# away             the away picture dialog (DATA/away_image_dialog.png) from its button in the capture
#                  layout. Select, the title's OK, Cancel, Close and Escape each close it and leave
#                  OHubvane.ini and every album file byte-identical
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 WORK=$4 DATA=$5
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$(dirname "$WORK")" || exit 1
SCRIPT=$WORK.script
SCENE=$WORK.scene.png
W='"Orvane Hubvane'
PREVIEW='waittrace "preview: first picture shown" 240000'
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
ini() { find "$WORK/config" -name OHubvane.ini | head -1; }
ini_value() {  # SECTION KEY of the run's OHubvane.ini, through Python's reader
  "$PY" - "$(ini)" "$1" "$2" <<'PY'
import configparser, sys
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8-sig')
print(c.get(sys.argv[2], sys.argv[3], fallback='<none>'))
PY
}
same_png() {  # a picture against its golden: equal size, every channel within 8 (a missing golden is made)
  [ -f "$2" ] || { cp "$1" "$2"; echo "golden $2 written"; }
  "$PY" - "$1" "$2" <<'PY'
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: print('size', a.size, b.size); sys.exit(1)
d = ImageChops.difference(a, b).getextrema()
sys.exit(0 if max(hi for _, hi in d) <= 8 else 1)
PY
}
size_of() { "$PY" -c "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)" "$1"; }
menu() { printf '%s\n' "click $W/@butn_menu\"" "click $W/@$1\""; }
starts() { grep -a -c "the camera started at" "$WORK/app.err"; }

# The hook copies OHubvane.ini and the album files once before.png is taken and compares them once
# after.png is; same_files reads its verdict.
SAME_FILES_HOOK='
    user="$WORK/config/kovrid/Lumora/Orvane Hubvane/1.0" albums="$WORK/home/Documents/Hubvane Album"
    wait_for_file "$WORK/before.png" 240 && mkdir -p "$WORK/saved" && cp "$user/OHubvane.ini" "$albums"/*.abm "$WORK/saved/" &&
    touch "$WORK/copied" && wait_for_file "$WORK/after.png" 240 &&
    { for f in "$WORK/saved"/*; do
        n=$(basename "$f"); [ "$n" = OHubvane.ini ] && t="$user/$n" || t="$albums/$n"
        cmp -s "$f" "$t" || echo "changed: $n"
      done; ls "$albums"/*.abm | wc -l; } >"$WORK/comparison" 2>&1; touch "$WORK/compared"'
same_files() {
  [ -f "$WORK/comparison" ] || { echo "FAIL: no comparison"; cat "$WORK/hook.log"; exit 1; }
  grep -q "changed" "$WORK/comparison" && { echo "FAIL: files changed"; cat "$WORK/comparison"; exit 1; }
  [ "$(tail -1 "$WORK/comparison")" -ge 1 ] || { echo "FAIL: no album files to compare"; cat "$WORK/comparison"; exit 1; }
}

case $CASE in
camera-settings)
  {
    echo "$PREVIEW"; menu menuitem_CaptureSet; echo "snapshot $W\" @WORK@/dialog.png"
    printf '%s\n' "select $W/@Combo_ImageResolution\" \"320 x 240\"" "select $W/@Combo_VideoResolution\" \"320 x 240\"" \
      "click $W/@butn_OK\"" 'waittrace "the camera started at 320x240" 240000' 'wait 1500' \
      "click $W/@chck_video\"" 'waittrace "record clock 00:02" 240000' \
      "click $W/@chck_video\"" 'waittrace "capture status 1243" 240000' quit
  } >"$SCRIPT"
  "$HARNESS" --trace --devhost-trace --source "$SCENE" --setup 'printf "[Resolution]\nVideo=31457920\n" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  got=$(ini_value Resolution Video)
  [ "$got" = 15728960 ] || { echo "FAIL: [Resolution] Video is $got"; cat "$(ini)"; exit 1; }
  # 4:2:0 reads of the device host: 640 x 480 at first, 320 x 240 once the new size is sent.
  grep -q "first stream read answered, 460800 bytes" "$WORK/devhost.log" &&
    grep -A20 "460800 bytes" "$WORK/devhost.log" | grep -q "first stream read answered, 115200 bytes" ||
    { echo "FAIL: the stream did not open again at 320 x 240"; cat "$WORK/devhost.log"; exit 1; }
  clip=$(find "$WORK/state/files" -name "Clip*.mpg" | head -1)
  [ -n "$clip" ] || { echo "FAIL: no clip"; exit 1; }
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$clip")
  [ "$size" = "320,240" ] || { echo "FAIL: the clip is $size"; exit 1; }
  same_png "$WORK/dialog.png" "$DATA/camera_settings_dialog.png" || { echo "FAIL: the dialog differs from its golden"; exit 1; }
  echo "camera settings checked"
  ;;
video-device)
  # The hook counts the camera's starts at the script's marker pictures m0 (the dialog open), m1 (after the
  # first OK) and m2 (after the second).
  {
    echo "$PREVIEW"; echo 'wait 1500'; menu menuitem_Videodevice; echo "snapshot $W\" @WORK@/dialog.png"
    echo "snapshot $W\" @WORK@/m0.png"; echo "click $W/@butn_OK\""; echo 'wait 2500'; echo "snapshot $W\" @WORK@/m1.png"
    menu menuitem_Videodevice; echo "click $W/@butn_OK\""; echo 'wait 2500'; echo "snapshot $W\" @WORK@/m2.png"
    echo 'waitfile @WORK@/counted 240000'; echo quit
  } >"$SCRIPT"
  # Profile.lum lists the simulated camera, so that the dialog lists it as the current camera.
  "$HARNESS" --trace --source "$SCENE" --env KV_SETUPAPI_DEVICES=@WORK@/devices.txt --hook 'for m in m0 m1 m2; do wait_for_file "$WORK/$m.png" 240 &&
      grep -a -c "the camera started at" "$WORK/app.err" >"$WORK/$m.count"; done; touch "$WORK/counted"' \
    --setup 'printf "[Resolution]\nImage=67110144\nVideo=31457920\n" >"$USER_DATA/OHubvane.ini" &&
      printf "USB\\VID_FFF0&PID_0001&REV_0100|USB\\VID_FFF0&PID_0001\n" >"$WORK/devices.txt" &&
      printf "[Device Info]\nDevice Count=1\n0=KV Camera\nVID0=vid_fff0\nPID0=pid_0001\n" >"$PROGRAM_DIR/Profile.lum" &&
      printf "[Image Resolution]\nDefault=320 x 240\n" >"$PROGRAM_DIR/OHubvane.set"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  c0=$(cat "$WORK/m0.count") c1=$(cat "$WORK/m1.count") c2=$(cat "$WORK/m2.count")
  echo "camera starts: $c0 at the first opening, $c1 after the first OK, $c2 after the second"
  # First use: the box shows checked while the stored value reads 0, so OK reconnects; then no more.
  [ "$c1" -gt "$c0" ] || { echo "FAIL: the first OK did not reconnect"; exit 1; }
  [ "$c2" = "$c1" ] || { echo "FAIL: OK without change reconnected"; exit 1; }
  for kv in "General|Capture Audio|1" "Resolution|Image|15728960" "Resolution|Video|15728960" "Resolution|AudioDevice|null:audio"; do
    IFS='|' read -r s k want <<<"$kv"
    got=$(ini_value "$s" "$k")
    [ "$got" = "$want" ] || { echo "FAIL: [$s] $k is $got, not $want"; cat "$(ini)"; exit 1; }
  done
  grep -a -i -q "^VideoDevice =.*vid_fff0&pid_0001" "$(ini)" || { echo "FAIL: [Video] \"VideoDevice \" is not the camera"; cat "$(ini)"; exit 1; }
  same_png "$WORK/dialog.png" "$DATA/video_device_dialog.png" || { echo "FAIL: the dialog differs from its golden"; exit 1; }
  echo "video device checked"
  ;;
about)
  {
    echo "$PREVIEW"; menu menuitem_About; echo "snapshot $W\" @WORK@/about.png"
    echo "expect $W/@view_Version\" \"Version 1.0.0.79\""; echo "click $W/@cata_MouseDown\" 300 200"
    echo "snapshot $W\" @WORK@/after.png"; echo quit
  } >"$SCRIPT"
  "$HARNESS" --source "$SCENE" "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  "$PY" - "$WORK/about.png" "$WORK/program/Splash.bmp" <<'PY' || { echo "FAIL: the about window is not Splash.bmp"; exit 1; }
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: print('size', a.size, b.size); sys.exit(1)
bad = sum(1 for y in range(a.size[1]) for x in range(a.size[0])
          if not (6 <= y < 22 and 12 <= x < 212) and a.getpixel((x, y)) != b.getpixel((x, y)))
print('pixels differing outside the version line:', bad); sys.exit(1 if bad else 0)
PY
  [ "$(size_of "$WORK/after.png")" = 720x540 ] || { echo "FAIL: the click did not close the about window"; exit 1; }
  echo "about checked"
  ;;
logo)
  {
    echo "$PREVIEW"; echo 'wait 1000'; echo "snapshot $W\" @WORK@/before.png"; echo "click $W/@chck_Logo\""
    echo "click $W/@Chck_Show\""; echo "snapshot $W\" @WORK@/dialog.png"; echo "click $W/@butn_Add\""; echo 'wait 2500'
    echo "snapshot $W\" @WORK@/after.png"; echo quit
  } >"$SCRIPT"
  "$HARNESS" --trace --source "$SCENE" --setup '
      ffmpeg -v error -nostdin -f lavfi -i color=c=0x00FF00:s=64x48 -frames:v 1 -y "$DRIVE_C/logo.png" &&
      printf "[Models]\nA=pid_0001\n" >"$PROGRAM_DIR/OHubvane.set" &&
      printf "[Add Logo]\nShow=0\nScale=100\nFileName=C:\\\\logo.png\n" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  [ "$(ini_value "Add Logo" Show)" = 1 ] || { echo "FAIL: [Add Logo] Show not stored"; cat "$(ini)"; exit 1; }
  # The preview ("hcata", 320 x 160 at (30, 34)) shows the camera's still with the green 64 x 48 logo of the
  # 640 x 480 frame at its top right: 32 x 16 there.
  "$PY" - "$WORK/dialog.png" <<'PY' || { echo "FAIL: the preview shows no logo"; exit 1; }
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
if im.size != (380, 330): print('size', im.size); sys.exit(1)
inside = [im.getpixel((x, y)) for y in range(36, 48) for x in range(320, 348)]
share = sum(1 for r, g, b in inside if g > 200 and r < 60 and b < 60) / len(inside)
print('green share of the logo corner: %.2f' % share); sys.exit(0 if share > 0.95 else 1)
PY
  # Then the live picture (320 x 240 at (18, 74)) shows it where the camera's overlay puts it: a green
  # patch of the logo's preview size (32 x 24) that was not there before.
  "$PY" - "$WORK/before.png" "$WORK/after.png" <<'PY' || { echo "FAIL: the live picture shows no logo"; exit 1; }
import sys
from PIL import Image
box = (18, 74, 338, 314)
a = Image.open(sys.argv[1]).convert('RGB').crop(box); b = Image.open(sys.argv[2]).convert('RGB').crop(box)
green = lambda p: p[1] > 200 and p[0] < 60 and p[2] < 60
new = [(x, y) for y in range(240) for x in range(320) if green(b.getpixel((x, y))) and not green(a.getpixel((x, y)))]
if not new: print('no new green pixels'); sys.exit(1)
xs = [x for x, _ in new]; ys = [y for _, y in new]
w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
print('new green patch %dx%d at (%d, %d), %d pixels' % (w, h, min(xs), min(ys), len(new)))
sys.exit(0 if 28 <= w <= 36 and 20 <= h <= 28 and len(new) >= 0.8 * w * h else 1)
PY
  same_png "$WORK/dialog.png" "$DATA/broadcast_logo_dialog.png" || { echo "FAIL: the dialog differs from its golden"; exit 1; }
  echo "logo checked"
  ;;
*-x)
  # The dialog's opening clicks, its size, its closing click and the run's setup (a model-A camera opens the
  # logo dialog).
  SETUP=true CLOSE="click $W/@butn_Cancel\""
  case $CASE in
    camera-settings-x) OPEN=$(menu menuitem_CaptureSet) SIZE=$(size_of "$DATA/camera_settings_dialog.png") ;;
    video-device-x) OPEN=$(menu menuitem_Videodevice) SIZE=$(size_of "$DATA/video_device_dialog.png") ;;
    about-x) OPEN=$(menu menuitem_About) SIZE=$(size_of "$(dirname "$HUBVANE")/Splash.bmp") CLOSE="click $W/@cata_MouseDown\"" ;;
    logo-x) OPEN="click $W/@chck_Logo\"" SIZE=380x330 SETUP='printf "[Models]\nA=pid_0001\n" >"$PROGRAM_DIR/OHubvane.set"' ;;
    away-x) OPEN="click $W/@butn_AwayImage\"" SIZE=320x150 ;;
    *) echo "FAIL: unknown case $CASE"; exit 1 ;;
  esac
  if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
    [ -n "${CI:-}" ] && { echo "FAIL: CI is set and Xvfb or xwininfo is missing"; exit 1; }
    echo "SKIP: no Xvfb or xwininfo (Debian packages xvfb, x11-utils)"; echo "checked"; exit 0
  fi
  rm -f "$WORK.display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$WORK.display" 2>/dev/null &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$WORK.display" ] && break; sleep 0.1; done
  [ -s "$WORK.display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  DISP=:$(head -1 "$WORK.display")
  {
    echo "$PREVIEW"; echo 'wait 1000'; echo "$OPEN"; echo "snapshot $W\" @WORK@/dialog.png"
    echo 'waitfile @WORK@/looked 240000'; echo "$CLOSE"; echo quit
  } >"$SCRIPT"
  # The hook lists the server's windows while the dialog is open.
  "$HARNESS" --display "$DISP" --source "$SCENE" --setup "$SETUP" \
    --hook "wait_for_file \"\$WORK/dialog.png\" 240 && for i in \$(seq 100); do
        DISPLAY=$DISP xwininfo -root -tree >\"\$WORK/windows.txt\" 2>&1; grep -q '\"Orvane Hubvane\": .* $SIZE+' \"\$WORK/windows.txt\" && break; sleep 0.1
      done; touch \"\$WORK/looked\"" \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  grep -q "\"Orvane Hubvane\": .* $SIZE+" "$WORK/windows.txt" ||
    { echo "FAIL: no $SIZE window on the X server"; cat "$WORK/windows.txt"; exit 1; }
  [ "$(size_of "$WORK/dialog.png")" = "$SIZE" ] || { echo "FAIL: the snapshot is not the dialog"; exit 1; }
  echo "${CASE%-x} on the X server checked"
  ;;
leave)
  {
    printf '%s\n' "$PREVIEW" "click $W/@butn_image\"" 'waitfile "@WORK@/state/files/c/Hubvane Album/Picture1.jpg" 240000' \
      "snapshot $W\" @WORK@/before.png" 'waitfile @WORK@/copied 240000'
    for item in menuitem_CaptureSet menuitem_Videodevice; do
      menu $item; echo "click $W/@butn_Cancel\""; menu $item; echo "click $W/@butn_Close\""; menu $item; echo 'key ESC'
    done
    menu menuitem_About; echo 'key ESC'
    for how in "click $W/@butn_Cancel\"" "click $W/@butn_Close\"" 'key ESC'; do echo "click $W/@butn_Resolution\""; echo "$how"; done
    for how in "click $W/@butn_Cancel\"" "click $W/@butn_Close\"" 'key ESC'; do echo "click $W/@chck_Logo\""; echo "$how"; done
    printf '%s\n' "snapshot $W\" @WORK@/after.png" 'waitfile @WORK@/compared 240000' quit
  } >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --setup 'printf "[Models]\nA=pid_0001\n" >"$PROGRAM_DIR/OHubvane.set"' --hook "$SAME_FILES_HOOK" \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  same_files
  echo "leave checked"
  ;;
twins)
  {
    printf '%s\n' "$PREVIEW" "click $W/@rado_Monitor\"" 'wait 500'
    i=0
    for how in "" "click $W/@chck_monitor\"" "click $W/@chck_monitor\""; do
      [ -n "$how" ] && printf '%s\n' "$how" 'wait 500'
      for c in chck_Logo1 butn_Resolution1; do echo "click $W/@$c\""; echo "snapshot $W\" @WORK@/t$i.png"; i=$((i + 1)); done
    done
    printf '%s\n' "click $W/@rado_Capture\"" 'wait 500' "click $W/@chck_Logo\"" "snapshot $W\" @WORK@/logo.png" 'key ESC' quit
  } >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --setup 'printf "[Models]\nA=pid_0001\n" >"$PROGRAM_DIR/OHubvane.set"' \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  for i in 0 1 2 3 4 5; do
    [ "$(size_of "$WORK/t$i.png")" = 720x540 ] || { echo "FAIL: click $i in the monitor layout opened a dialog"; exit 1; }
  done
  [ "$(size_of "$WORK/logo.png")" = 380x330 ] || { echo "FAIL: the capture layout's logo box opened no dialog"; exit 1; }
  echo "monitor twins checked"
  ;;
away)
  {
    printf '%s\n' "$PREVIEW" "click $W/@butn_image\"" 'waitfile "@WORK@/state/files/c/Hubvane Album/Picture1.jpg" 240000' \
      "snapshot $W\" @WORK@/before.png" 'waitfile @WORK@/copied 240000'
    i=0
    for how in "click $W/@butn_Select\"" "click $W/@butn_OK\"" "click $W/@butn_Cancel\"" "click $W/@butn_Close\"" 'key ESC'; do
      echo "click $W/@butn_AwayImage\""; echo "snapshot $W\" @WORK@/open$i.png"; echo "$how"; echo "snapshot $W\" @WORK@/closed$i.png"
      i=$((i + 1))
    done
    printf '%s\n' "snapshot $W\" @WORK@/after.png" 'waitfile @WORK@/compared 240000' quit
  } >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --hook "$SAME_FILES_HOOK" \
    "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
  for i in 0 1 2 3 4; do
    [ "$(size_of "$WORK/open$i.png")" = 320x150 ] || { echo "FAIL: ending $i: the dialog did not open"; exit 1; }
    [ "$(size_of "$WORK/closed$i.png")" = 720x540 ] || { echo "FAIL: ending $i did not close the dialog"; exit 1; }
  done
  same_files
  same_png "$WORK/open0.png" "$DATA/away_image_dialog.png" || { echo "FAIL: the dialog differs from its golden"; exit 1; }
  echo "away checked"
  ;;
*) echo "FAIL: unknown case $CASE"; exit 1 ;;
esac
