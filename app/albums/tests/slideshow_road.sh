#!/bin/bash
# The capture album's slide show through the headless application without a camera, on the virtual clock
# (KV_CLOCK=auto: every time below is the program's own, free of timing races), scripted by control names.
# The set-up files three distinct pictures in the media folder and in the albums of all captures and of
# pictures; a click on the first thumbnail and Select all pick them, and the Slide show button opens the
# start dialog (DATA/slideshow_start_dialog.png: 2 seconds, no repeat on first use). The show's pictures
# are checked against Pillow's fit of their files into the screen (never enlarged) on black (PSNR > 30 dB);
# the panel's trace lines give the show's start and end on the program's clock.
#   slideshow_road.sh CASE HUBVANE WORK DATA
# play    6 seconds and Start store [SlideShow] Interval 4 and [General] Loop 0; the main window hides and
#         "Picture preview" shows pictures 1, 2 and 3 at 1, 7 and 13 s with the close button's top right
#         30 pixels from the screen's top and right edges; at 19 s the show has closed by itself (once, 18 s
#         after its start) and the main window is back
# loop    6 seconds with Repeat: still playing at 40 s (picture 1 of its third round); Alt+F4, the system
#         Close, Space, Right, Enter and a letter do nothing; Esc closes it
# button  Start without touching anything stores index 0 and no repeat again; the close button closes it
# hostile a fourth picture at a path of 259 characters; while the start dialog is open (the selection
#         taken) the second picture is cut short and the third deleted: the show goes on as the engine takes
#         such pictures (it drops them and their time), shows the long path's picture, ends by itself and
#         closes once; the album files are unchanged
# x       real time on an Xvfb server of its own (SKIP without Xvfb or ImageMagick's import, a failure under
#         CI): two pictures of the root window 2.5 s apart show two different pictures of the show, Esc ends
#         it
set -u
CASE=$1 HUBVANE=$2 WORK=$3 DATA=$4
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/../../shell/tests/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$(dirname "$WORK")" || exit 1
SCRIPT=$WORK.script
W='"Orvane Hubvane'
P='"class:Picture preview'
# The show's pictures: smooth gradients of three colours, so that any good scaling gives the same screen;
# the fourth (the long path's) is the first one mirrored.
for i in 1 2 3 4; do
  "$PY" - "$WORK.picture$i.jpg" "$i" <<'PY' || { echo "FAIL: no picture $i"; exit 1; }
import sys
from PIL import Image, ImageOps
n = int(sys.argv[2])
m = 1 if n == 4 else n
im = Image.new('RGB', (640, 480))
im.putdata([((x * 255 // 639) if m == 1 else 40, (y * 255 // 479) if m == 2 else 60,
             ((x + y) * 255 // 1118) if m == 3 else 80) for y in range(480) for x in range(640)])
(ImageOps.mirror(im) if n == 4 else im).save(sys.argv[1], quality=95)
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
# The box of the pixels of SHOT far from Pillow's fit of PICTURE (the close button over it): "L T R B".
button_box() {
  "$PY" - "$1" "$WORK.picture$2.jpg" <<'PY'
import sys
from PIL import Image, ImageChops
shot = Image.open(sys.argv[1]).convert('RGB')
pic = Image.open(sys.argv[2]).convert('RGB')
sw, sh = shot.size
s = min(1, sw / pic.width, sh / pic.height)
w, h = round(pic.width * s), round(pic.height * s)
model = Image.new('RGB', (sw, sh))
model.paste(pic.resize((w, h), Image.BILINEAR), ((sw - w) // 2, (sh - h) // 2))
box = ImageChops.difference(shot, model).convert('L').point(lambda v: 255 if v > 60 else 0).getbbox()
print(' '.join(map(str, box)) if box else 'none')
PY
}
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
# The panel's trace lines of the show: passes when a show of N items started and closed once, the close
# between MIN and MAX ms of the program's clock after the start.
closed_once() {
  "$PY" - "$WORK/app.err" "$1" "$2" "$3" <<'PY'
import re, sys
text = open(sys.argv[1], errors='replace').read()
started = [int(m) for m in re.findall(r'slide show of %s items started at (\d+) ms' % sys.argv[2], text)]
closed = [int(m) for m in re.findall(r'slide show closed at (\d+) ms', text)]
print('started', started, 'closed', closed)
ok = len(started) == 1 and len(closed) == 1 and int(sys.argv[3]) <= closed[0] - started[0] <= int(sys.argv[4])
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

# C:\Hubvane Album\, two folders and the name: 259 characters, one below the longest path a picture has.
LONG_REL=$(printf 'd%.0s' $(seq 120))/$(printf 'e%.0s' $(seq 100))/$(printf 'f%.0s' $(seq 16)).jpg
PICTURES=3
[ "$CASE" = hostile ] && PICTURES=4
# The set-up: the pictures in the media folder, and the albums of all captures and of pictures listing them
# (an album file is a SQLite database: items, and each item's file record of kind and 260-byte path).
SETUP='
  media="$DRIVE_C/Hubvane Album" albums="$HOME/Documents/Hubvane Album"
  mkdir -p "$media/$(dirname "'"$LONG_REL"'")" "$albums" || exit 1
  for i in 1 2 3; do cp "$WORK.picture$i.jpg" "$media/Picture$i.jpg" || exit 1; done
  cp "$WORK.picture4.jpg" "$media/'"$LONG_REL"'" || exit 1
  /usr/bin/python3 - "$albums" '"$PICTURES"' "'"$LONG_REL"'" <<"PY"
import os, sqlite3, sys
paths = ["C:\\Hubvane Album\\Picture%d.jpg" % i for i in (1, 2, 3)]
paths.append("C:\\Hubvane Album\\" + sys.argv[3].replace("/", "\\"))
assert len(paths[3]) == 259
for name in ("AllCaptions.abm", "Images.abm"):
    c = sqlite3.connect(os.path.join(sys.argv[1], name))
    c.executescript(
        "CREATE TABLE items(id INTEGER PRIMARY KEY, pos INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
        " kind INTEGER NOT NULL); CREATE INDEX items_pos ON items(pos); CREATE INDEX items_path ON items(path);"
        " CREATE TABLE vals(item INTEGER NOT NULL, key TEXT NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(item, key)) WITHOUT ROWID; PRAGMA application_id=1179407951; PRAGMA user_version=1;")
    for i, path in enumerate(paths[:int(sys.argv[2])], 1):
        c.execute("INSERT INTO items VALUES (?, ?, ?, 0)", (i, i, path))
        c.execute("INSERT INTO vals VALUES (?, ?, ?)", (i, "FILENAME", bytes(4) + path.encode().ljust(260, b"\0")))
    c.commit()
PY'
# A click on the first thumbnail makes the view active, Select all selects every picture, and the Slide
# show button opens the start dialog.
PROLOGUE=$(
  echo "click $W\" 228 414"; echo "click $W/@butn_menu\""; echo "click $W/@menuitem_SelectAll\""
  echo "click $W/@butn_SlideShow\""; echo "snapshot $W\" @WORK@/dialog.png"
)
run() {  # [harness options...]: the run of $SCRIPT on the virtual clock unless told otherwise
  "$HARNESS" --no-devhost --trace --setup "$SETUP" "$@" "$HUBVANE" none "$WORK" "$SCRIPT" ||
    { echo "FAIL: the run"; grep -a -v "^debug:\|^trace:" "$WORK/app.err" | tail -20; exit 1; }
  same_png "$WORK/dialog.png" "$DATA/slideshow_start_dialog.png" || { echo "FAIL: the start dialog differs from its golden"; exit 1; }
}
back() { [ "$(size_of "$WORK/back.png")" = 720x540 ] || { echo "FAIL: the main window is not back"; exit 1; }; }
VIRTUAL=(--env KV_CLOCK=auto)

case $CASE in
play)
  { echo "$PROLOGUE"
    echo "select $W/@comb_SlideInterval\" \"6 seconds\""; echo "click $W/@butn_Start\""
    echo 'waittrace "items started"'
    echo 'wait 1000'; echo "snapshot $P\" @WORK@/at1.png"
    echo 'wait 6000'; echo "snapshot $P\" @WORK@/at7.png"
    echo 'wait 6000'; echo "snapshot $P\" @WORK@/at13.png"
    # At 19 s the show has closed; on a starved machine its close may come a moment later in real time.
    echo 'wait 6000'; echo 'waittrace "slide show closed"'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run "${VIRTUAL[@]}"
  [ "$(stored)" = "4 0" ] || { echo "FAIL: stored $(stored), not 4 0"; exit 1; }
  closed_once 3 18000 19000 || { echo "FAIL: the show did not end once by itself 18 s after its start"; exit 1; }
  for c in "at1 1" "at7 2" "at13 3"; do
    set -- $c
    [ "$(picture_in "$WORK/$1.png" "$2")" = "$2" ] || { shows "$WORK/$1.png" 1 2 3; echo "FAIL: $1 is not picture $2"; exit 1; }
  done
  # The close button (22 x 22) is all that differs from the picture.
  box=$(button_box "$WORK/at1.png" 1)
  echo "the close button covers $box"
  [ "$box" = "972 30 994 52" ] || { echo "FAIL: the close button is not 30 pixels from the top right"; exit 1; }
  back
  ;;
loop)
  { echo "$PROLOGUE"
    echo "click $W/@chck_Loop\""; echo "select $W/@comb_SlideInterval\" \"6 seconds\""; echo "click $W/@butn_Start\""
    echo 'waittrace "items started"'
    echo 'wait 40000'; echo "snapshot $P\" @WORK@/at40.png"
    echo 'key ALT+F4'; echo "syscommand $P\" CLOSE"; echo 'key SPACE'; echo 'key RIGHT'; echo 'key ENTER'
    echo "type $P\" q"; echo 'wait 500'; echo "snapshot $P\" @WORK@/keys.png"
    echo 'key ESC'; echo 'waittrace "slide show closed"'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run "${VIRTUAL[@]}"
  [ "$(stored)" = "4 1" ] || { echo "FAIL: stored $(stored), not 4 1"; exit 1; }
  # Closed once, by Esc after the other keys and commands: 40.5 s after the start.
  closed_once 3 40500 41000 || { echo "FAIL: the repeated show did not play on until Esc"; exit 1; }
  # 40 s into rounds of 18 s: the first picture of the third round, still after the keys.
  for shot in at40 keys; do
    [ "$(picture_in "$WORK/$shot.png" 1)" = 1 ] || { shows "$WORK/$shot.png" 1 2 3; echo "FAIL: $shot is not picture 1"; exit 1; }
  done
  back
  ;;
button)
  { echo "$PROLOGUE"
    echo "click $W/@butn_Start\""; echo 'waittrace "items started"'
    echo 'wait 1000'; echo "click \"class:Close Window\""
    echo 'waittrace "slide show closed"'; echo 'wait 500'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run "${VIRTUAL[@]}"
  [ "$(stored)" = "0 0" ] || { echo "FAIL: stored $(stored), not 0 0"; exit 1; }
  closed_once 3 1000 1500 || { echo "FAIL: the close button did not close the show once"; exit 1; }
  back
  ;;
hostile)
  # The hook spoils the pictures once the dialog is open; the script starts the show when they are.
  { echo "$PROLOGUE"; echo 'waitfile @WORK@/spoiled'
    echo "click $W/@butn_Start\""; echo 'waittrace "items started"'
    echo 'wait 1000'; echo "snapshot $P\" @WORK@/at1.png"
    echo 'wait 2000'; echo "snapshot $P\" @WORK@/at3.png"
    echo 'wait 6000'; echo "snapshot $W\" @WORK@/back.png"; echo quit
  } >"$SCRIPT"
  run "${VIRTUAL[@]}" --hook '
    media="$WORK/state/files/c/Hubvane Album" albums="$WORK/home/Documents/Hubvane Album"
    wait_for_file "$WORK/dialog.png" 240 && mkdir -p "$WORK/saved" && cp "$albums"/*.abm "$WORK/saved/" &&
    head -c 300 "$media/Picture2.jpg" >"$media/.cut" && mv "$media/.cut" "$media/Picture2.jpg" &&
    rm "$media/Picture3.jpg" && touch "$WORK/spoiled"'
  [ -f "$WORK/spoiled" ] || { echo "FAIL: the pictures were not spoiled"; cat "$WORK/hook.log"; exit 1; }
  # The engine drops a picture it cannot read, and (once it has found out) its time with it: picture 1,
  # then the long path's picture, and the end by itself before the 9 s at which the main window is back.
  closed_once 4 4000 8500 || { echo "FAIL: the show did not end by itself and close once"; exit 1; }
  [ "$(picture_in "$WORK/at1.png" 1)" = 1 ] || { shows "$WORK/at1.png" 1; echo "FAIL: at 1 s not picture 1"; exit 1; }
  [ "$(picture_in "$WORK/at3.png" 4)" = 4 ] || { shows "$WORK/at3.png" 4; echo "FAIL: at 3 s not the long path's picture"; exit 1; }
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
    echo "click $W/@butn_Start\""; echo 'waittrace "items started"'; echo 'waitfile @WORK@/shot 240000'
    echo 'key ESC'; echo 'waittrace "slide show closed"'; echo quit
  } >"$SCRIPT"
  # Real time: the hook takes the root window's pictures half a second and three seconds into the show.
  run --display "$DISP" --hook '
    wait_for_text "$WORK/app.err" "items started" 240 && sleep 0.5 &&
    import -display '"$DISP"' -window root "$WORK/root1.png" && sleep 2.5 &&
    import -display '"$DISP"' -window root "$WORK/root2.png"; touch "$WORK/shot"'
  closed_once 3 0 120000 || { echo "FAIL: Esc did not end the show once"; exit 1; }
  one=$(picture_in "$WORK/root1.png" 1 2 3) two=$(picture_in "$WORK/root2.png" 1 2 3)
  echo "the root window shows picture $one, then picture $two"
  [ "$one" != 0 ] && [ "$two" != 0 ] && [ "$one" != "$two" ] ||
    { echo "FAIL: the root window does not show two pictures of the show"; exit 1; }
  ;;
*) echo "FAIL: unknown case $CASE"; exit 1 ;;
esac
echo "slide show road checked"
