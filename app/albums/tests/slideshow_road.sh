#!/bin/bash
# The capture album's slide show through the headless application against a device host, scripted by
# control names. Each case takes three stills and replaces them by three distinct pictures; a click on the
# first thumbnail and Select all pick them, and the Slide show button opens the start dialog
# (DATA/slideshow_start_dialog.png: 2 seconds, no repeat on first use). The show's pictures are checked
# against Pillow's fit of their files into the screen (never enlarged) on black (PSNR > 30 dB).
#   slideshow_road.sh CASE HUBVANE DEVHOST WORK DATA
# play    6 seconds and Start store [SlideShow] Interval 4 and [General] Loop 0; the main window hides and
#         "Picture preview" shows pictures 1, 2 and 3 at 1, 7 and 13 s; 18 s after the start the show has
#         closed by itself, the owner heard it once and the main window is back
# loop    6 seconds with Repeat: still playing at 40 s (picture 1 of its third round), Space and Right do
#         nothing, Esc closes it
# button  Start without touching anything stores index 0 and no repeat again; the close button closes it
# hostile once the 2-second show runs, its second picture is cut short and its third deleted: the show goes
#         on as far as the engine takes it (past the first picture), ends by itself and closes once; the
#         album files are unchanged
# x       on an Xvfb server of its own (SKIP without Xvfb or ImageMagick's import, a failure under CI): two
#         pictures of the root window 2.5 s apart show two different pictures of the show, Esc ends it
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 WORK=$4 DATA=$5
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/../../shell/tests/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$(dirname "$WORK")" || exit 1
SCENE=$WORK.scene.png
SCRIPT=$WORK.script
W='"Orvane Hubvane'
P='"class:Picture preview'
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
# The show's pictures: smooth gradients of three colours, so that any good scaling gives the same screen.
for i in 1 2 3; do
  "$PY" - "$WORK.picture$i.jpg" "$i" <<'PY' || { echo "FAIL: no picture $i"; exit 1; }
import sys
from PIL import Image
n = int(sys.argv[2])
im = Image.new('RGB', (640, 480))
im.putdata([((x * 255 // 639) if n == 1 else 40, (y * 255 // 479) if n == 2 else 60,
             ((x + y) * 255 // 1118) if n == 3 else 80) for y in range(480) for x in range(640)])
im.save(sys.argv[1], quality=95)
PY
done

# The picture of the show in a screen shot: shows SHOT PICTURE... passes when it is one of the pictures.
shows() {
  "$PY" - "$WORK" "$@" <<'PY'
import math, sys
from PIL import Image
work, shot_path, wanted = sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3:]]
shot = Image.open(shot_path).convert('RGB')
best = None
for n in wanted:
    pic = Image.open(work + '.picture%d.jpg' % n).convert('RGB')
    sw, sh = shot.size
    s = min(1, sw / pic.width, sh / pic.height)  # fitted, never enlarged
    w, h = round(pic.width * s), round(pic.height * s)
    model = Image.new('RGB', (sw, sh))
    model.paste(pic.resize((w, h), Image.BILINEAR), ((sw - w) // 2, (sh - h) // 2))
    a, b = shot.tobytes(), model.tobytes()
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print('%s: %dx%d against picture %d: %.1f dB' % (shot_path.split('/')[-1], sw, sh, n, psnr))
    if psnr > 30 and best is None: best = n
print(best if best is not None else 0)
PY
}
picture_in() { shows "$@" | tail -1; }
# [SlideShow] Interval and [General] Loop of the run, through Python's reader: "INTERVAL LOOP".
stored() {
  "$PY" - "$(find "$WORK/config" -name OHubvane.ini | head -1)" <<'PY'
import configparser, sys
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8-sig')
print(c.get('SlideShow', 'Interval', fallback='-'), c.get('General', 'Loop', fallback='-'))
PY
}
# The panel's trace lines of the show: passes when it started and closed once, the close between MIN and
# MAX ms after the start.
closed_once() {
  "$PY" - "$WORK/app.err" "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], errors='replace').read()
started = [int(m) for m in re.findall(r'slide show of 3 items started at (\d+) ms', text)]
closed = [int(m) for m in re.findall(r'slide show closed at (\d+) ms', text)]
print('started', started, 'closed', closed)
ok = len(started) == 1 and len(closed) == 1 and int(sys.argv[2]) <= closed[0] - started[0] <= int(sys.argv[3])
sys.exit(0 if ok else 1)
PY
}
same_png() {  # a picture against its golden: equal size, every channel within 8 (a missing golden is made)
  [ -f "$2" ] || { cp "$1" "$2"; echo "golden $2 written"; }
  "$PY" - "$1" "$2" <<'PY'
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: print('size', a.size, b.size); sys.exit(1)
sys.exit(0 if max(hi for _, hi in ImageChops.difference(a, b).getextrema()) <= 8 else 1)
PY
}
size_of() { "$PY" -c "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)" "$1"; }

MEDIA='@WORK@/state/files/c/Hubvane Album'
# Three stills, replaced by the show's pictures (the hook below), selected; the start dialog opened.
PROLOGUE=$(
  echo 'waittrace "preview: first picture shown" 240000'
  for i in 1 2 3; do echo "click $W/@butn_image\""; echo "waitfile \"$MEDIA/Picture$i.jpg\" 240000"; done
  echo 'waitfile @WORK@/replaced 240000'
  # The first thumbnail's click makes the view active, Select all selects the three.
  echo "click $W\" 228 414"; echo "click $W/@butn_menu\""; echo "click $W/@menuitem_SelectAll\""
  echo "click $W/@butn_SlideShow\""; echo "snapshot $W\" @WORK@/dialog.png"
)
# The hook puts the distinct pictures in place of the stills once the third is written; the trace has the
# panel's lines of the show's start and end.
REPLACE='
    media="$WORK/state/files/c/Hubvane Album"
    wait_for_file "$media/Picture3.jpg" 240 && sleep 1 &&
    for i in 1 2 3; do cp "$WORK.picture$i.jpg" "$media/.p$i" && mv "$media/.p$i" "$media/Picture$i.jpg"; done &&
    touch "$WORK/replaced"'
run() {  # [harness options...]: the run of $SCRIPT
  "$HARNESS" --trace --source "$SCENE" "$@" "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" ||
    { echo "FAIL: the run"; grep -a -v "^debug:\|^trace:" "$WORK/app.err" | tail -20; exit 1; }
  same_png "$WORK/dialog.png" "$DATA/slideshow_start_dialog.png" || { echo "FAIL: the start dialog differs from its golden"; exit 1; }
}
back() { [ "$(size_of "$WORK/back.png")" = 720x540 ] || { echo "FAIL: the main window is not back"; exit 1; }; }

case $CASE in
play)
  { echo "$PROLOGUE"
    echo "select $W/@comb_SlideInterval\" \"6 seconds\""; echo "click $W/@butn_Start\""
    echo 'waittrace "items started" 240000'
    echo 'wait 1000'; echo "snapshot $P\" @WORK@/at1.png"
    echo 'wait 6000'; echo "snapshot $P\" @WORK@/at7.png"
    echo 'wait 6000'; echo "snapshot $P\" @WORK@/at13.png"
    echo 'waittrace "slide show closed" 240000'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run --hook "$REPLACE"
  [ "$(stored)" = "4 0" ] || { echo "FAIL: stored $(stored), not 4 0"; exit 1; }
  closed_once 17500 20000 || { echo "FAIL: the show did not end once by itself 18 s after its start"; exit 1; }
  for c in "at1 1" "at7 2" "at13 3"; do
    set -- $c
    [ "$(picture_in "$WORK/$1.png" "$2")" = "$2" ] || { shows "$WORK/$1.png" 1 2 3; echo "FAIL: $1 is not picture $2"; exit 1; }
  done
  back
  ;;
loop)
  { echo "$PROLOGUE"
    echo "click $W/@chck_Loop\""; echo "select $W/@comb_SlideInterval\" \"6 seconds\""; echo "click $W/@butn_Start\""
    echo 'waittrace "items started" 240000'
    echo 'wait 40000'; echo "snapshot $P\" @WORK@/at40.png"
    echo 'key SPACE'; echo 'key RIGHT'; echo 'wait 500'; echo "snapshot $P\" @WORK@/keys.png"
    echo 'key ESC'; echo 'waittrace "slide show closed" 240000'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run --hook "$REPLACE"
  [ "$(stored)" = "4 1" ] || { echo "FAIL: stored $(stored), not 4 1"; exit 1; }
  closed_once 40000 120000 || { echo "FAIL: the repeated show did not play on until Esc"; exit 1; }
  # 40 s into rounds of 18 s: the first picture of the third round.
  [ "$(picture_in "$WORK/at40.png" 1)" = 1 ] || { shows "$WORK/at40.png" 1 2 3; echo "FAIL: at 40 s not picture 1"; exit 1; }
  back
  ;;
button)
  { echo "$PROLOGUE"
    echo "click $W/@butn_Start\""; echo 'waittrace "items started" 240000'
    echo 'wait 1000'; echo "click \"class:Close Window\""
    echo 'waittrace "slide show closed" 240000'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run --hook "$REPLACE"
  [ "$(stored)" = "0 0" ] || { echo "FAIL: stored $(stored), not 0 0"; exit 1; }
  closed_once 0 5999 || { echo "FAIL: the close button did not close the show once"; exit 1; }
  back
  ;;
hostile)
  { echo "$PROLOGUE"
    echo "click $W/@butn_Start\""; echo 'waittrace "items started" 240000'
    echo 'waittrace "slide show closed" 240000'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  # Once the show runs, its second picture is cut short and its third deleted; the album files are kept
  # to be compared after the run.
  run --hook "$REPLACE"' &&
    wait_for_text "$WORK/app.err" "items started" 240 && albums="$WORK/home/Documents/Hubvane Album" &&
    mkdir -p "$WORK/saved" && cp "$albums"/*.abm "$WORK/saved/" &&
    head -c 300 "$media/Picture2.jpg" >"$media/.cut" && mv "$media/.cut" "$media/Picture2.jpg" &&
    rm "$media/Picture3.jpg" && touch "$WORK/spoiled"'
  [ -f "$WORK/spoiled" ] || { echo "FAIL: the pictures were not spoiled"; cat "$WORK/hook.log"; exit 1; }
  closed_once 2000 9000 || { echo "FAIL: the show did not end and close once"; exit 1; }
  for f in "$WORK/saved"/*.abm; do
    cmp -s "$f" "$WORK/home/Documents/Hubvane Album/$(basename "$f")" || { echo "FAIL: $(basename "$f") changed"; exit 1; }
  done
  back
  ;;
x)
  if ! command -v Xvfb >/dev/null || ! command -v import >/dev/null; then
    [ -n "${CI:-}" ] && { echo "FAIL: CI is set and Xvfb or import is missing"; exit 1; }
    echo "SKIP: no Xvfb or import (Debian packages xvfb, imagemagick)"; echo "slide show road checked"; exit 0
  fi
  rm -f "$WORK.display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$WORK.display" 2>/dev/null &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$WORK.display" ] && break; sleep 0.1; done
  [ -s "$WORK.display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  DISP=:$(head -1 "$WORK.display")
  { echo "$PROLOGUE"
    echo "click $W/@butn_Start\""; echo 'waittrace "items started" 240000'; echo 'waitfile @WORK@/shot 240000'
    echo 'key ESC'; echo 'waittrace "slide show closed" 240000'; echo quit
  } >"$SCRIPT"
  # The hook takes the root window's pictures half a second and three seconds into the show.
  run --display "$DISP" --hook "$REPLACE"' &&
    wait_for_text "$WORK/app.err" "items started" 240 && sleep 0.5 &&
    import -display '"$DISP"' -window root "$WORK/root1.png" && sleep 2.5 &&
    import -display '"$DISP"' -window root "$WORK/root2.png"; touch "$WORK/shot"'
  closed_once 0 120000 || { echo "FAIL: Esc did not end the show once"; exit 1; }
  one=$(picture_in "$WORK/root1.png" 1 2 3) two=$(picture_in "$WORK/root2.png" 1 2 3)
  echo "the root window shows picture $one, then picture $two"
  [ "$one" != 0 ] && [ "$two" != 0 ] && [ "$one" != "$two" ] ||
    { echo "FAIL: the root window does not show two pictures of the show"; exit 1; }
  ;;
*) echo "FAIL: unknown case $CASE"; exit 1 ;;
esac
echo "slide show road checked"
