#!/bin/bash
# The capture album's slide show through the headless application against a device host, scripted by
# control names: three stills are taken and then replaced by three distinct pictures; a click on the first
# thumbnail and Select all pick them, and the Slide show button opens the start dialog
# (DATA/slideshow_start_dialog.png: 2 seconds, no repeat on first use); 6 seconds and Start store
# [SlideShow] Interval 4 and [General] Loop 0, the main window hides and "Picture preview" covers the
# screen. 1, 7 and 13 seconds after the start it shows pictures 1, 2 and 3, each against Pillow's fit of its
# file into the screen (never enlarged) on black (PSNR > 30 dB); 18 seconds after the start the show has
# closed by itself, the owner heard it once and the main window is back.
#   slideshow_road.sh HUBVANE DEVHOST WORK DATA
set -u
HUBVANE=$1 DEVHOST=$2 WORK=$3 DATA=$4
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/../../shell/tests/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$(dirname "$WORK")" || exit 1
SCENE=$WORK.scene.png
SCRIPT=$WORK.script
W='"Orvane Hubvane'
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

MEDIA='@WORK@/state/files/c/Hubvane Album'
{
  echo 'waittrace "preview: first picture shown" 240000'
  for i in 1 2 3; do echo "click $W/@butn_image\""; echo "waitfile \"$MEDIA/Picture$i.jpg\" 240000"; done
  echo 'waitfile @WORK@/replaced 240000'
  # The first thumbnail's click makes the view active, Select all selects the three.
  echo "click $W\" 228 414"; echo "click $W/@butn_menu\""; echo "click $W/@menuitem_SelectAll\""
  echo "click $W/@butn_SlideShow\""; echo "snapshot $W\" @WORK@/dialog.png"
  echo "select $W/@comb_SlideInterval\" \"6 seconds\""; echo "click $W/@butn_Start\""
  echo 'waittrace "items started" 240000'
  echo 'wait 1000'; echo 'snapshot "class:Picture preview" @WORK@/at1.png'
  echo 'wait 6000'; echo 'snapshot "class:Picture preview" @WORK@/at7.png'
  echo 'wait 6000'; echo 'snapshot "class:Picture preview" @WORK@/at13.png'
  echo 'waittrace "slide show closed" 240000'; echo 'wait 500'
  echo "snapshot $W\" @WORK@/back.png"; echo quit
} >"$SCRIPT"
# The hook puts the distinct pictures in place of the stills once the third is written; the trace has the
# panel's lines of the show's start and end.
"$HARNESS" --trace --source "$SCENE" --hook '
    media="$WORK/state/files/c/Hubvane Album"
    wait_for_file "$media/Picture3.jpg" 240 && sleep 1 &&
    for i in 1 2 3; do cp "'"$WORK"'.picture$i.jpg" "$media/.p$i" && mv "$media/.p$i" "$media/Picture$i.jpg"; done &&
    touch "$WORK/replaced"' \
  "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }

INI=$(find "$WORK/config" -name OHubvane.ini | head -1)
"$PY" - "$INI" <<'PY' || { echo "FAIL: the stored choice"; cat "$INI"; exit 1; }
import configparser, sys
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8-sig')
got = (c.get('SlideShow', 'Interval', fallback='-'), c.get('General', 'Loop', fallback='-'))
print('stored Interval, Loop:', got)
sys.exit(0 if got == ('4', '0') else 1)
PY
# The owner heard the end once, 18 seconds after the start (before 20 s on a loaded machine).
"$PY" - "$WORK/app.err" <<'PY' || { echo "FAIL: the show did not end once by itself"; exit 1; }
import re, sys
text = open(sys.argv[1], errors='replace').read()
started = [int(m) for m in re.findall(r'slide show of 3 items started at (\d+) ms', text)]
closed = [int(m) for m in re.findall(r'slide show closed at (\d+) ms', text)]
print('started', started, 'closed', closed)
sys.exit(0 if len(started) == 1 and len(closed) == 1 and 17500 <= closed[0] - started[0] <= 20000 else 1)
PY
"$PY" - "$WORK" "$DATA/slideshow_start_dialog.png" <<'PY' || exit 1
import math, os, shutil, sys
from PIL import Image, ImageChops
work, golden = sys.argv[1], sys.argv[2]
dialog = Image.open(os.path.join(work, 'dialog.png')).convert('RGB')
if not os.path.exists(golden):
    shutil.copy(os.path.join(work, 'dialog.png'), golden); print('golden', golden, 'written')
g = Image.open(golden).convert('RGB')
if dialog.size != g.size or max(hi for _, hi in ImageChops.difference(dialog, g).getextrema()) > 8:
    print('FAIL: the start dialog differs from its golden', dialog.size, g.size); sys.exit(1)
back = Image.open(os.path.join(work, 'back.png'))
if back.size != (720, 540):
    print('FAIL: the main window is not back', back.size); sys.exit(1)
for at, n in ((1, 1), (7, 2), (13, 3)):
    shot = Image.open(os.path.join(work, 'at%d.png' % at)).convert('RGB')
    pic = Image.open(work + '.picture%d.jpg' % n).convert('RGB')
    sw, sh = shot.size
    s = min(1, sw / pic.width, sh / pic.height)  # fitted, never enlarged
    w, h = round(pic.width * s), round(pic.height * s)
    model = Image.new('RGB', (sw, sh))
    model.paste(pic.resize((w, h), Image.BILINEAR), ((sw - w) // 2, (sh - h) // 2))
    a, b = shot.tobytes(), model.tobytes()
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print('at %d s: %dx%d against picture %d: %.1f dB' % (at, sw, sh, n, psnr))
    if psnr <= 30:
        print('FAIL: the show does not show picture %d at %d s' % (n, at)); sys.exit(1)
PY
echo "slide show road checked"
