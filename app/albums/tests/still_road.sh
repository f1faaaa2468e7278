#!/bin/bash
# The road of one still picture through the headless application with the capture plug-in and a device
# host: a new user album, a scripted click on the snapshot button writes the JPEG, files it into the user
# album, the album of all captures and the picture album, shows it in the thumbnail view and advances the
# image counter; a clip recorded after it goes into the user album, all captures and the clip album; a
# second start of the program finds the same albums and items.
#   still_road.sh HUBVANE DEVHOST WORK
set -u
HUBVANE=$1 DEVHOST=$2 WORK=$3
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/../../shell/tests/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$WORK" || exit 1
SCENE=$WORK.scene.png
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
# Places in the 720 x 540 main window: the snapshot button, the panel's "New album" button and the first
# cell of the thumbnail view (the panel's grid at (180, 374), cells of 96 x 80).
SNAP="526 94" VIDEO="526 126" NEWALBUM="426 513" CELL="180 374 96 80"

albums() {  # "file items thumbnails" of every album file of a folder
  "$PY" - "$1" <<'PY'
import glob, os, sqlite3, sys
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*'))):
    if not f.lower().endswith('.abm'): continue
    c = sqlite3.connect(f)
    items = c.execute('select count(*) from items').fetchone()[0]
    thumbs = c.execute("select count(*) from vals where key = 'THUMBDIB'").fetchone()[0]
    print(os.path.basename(f), items, thumbs)
PY
}
colours() {  # distinct colours in a rectangle of a PNG
  "$PY" - "$1" $2 <<'PY'
import sys
from PIL import Image
x, y, w, h = map(int, sys.argv[2:6])
im = Image.open(sys.argv[1]).convert('RGB').crop((x, y, x + w, y + h))
print(len(set(im.getdata())))
PY
}

# The script waits for the preview's first painted picture, the record clock and the element's end of a clip
# (1243); the times are hang guards only. A click's still and its filing are done before the script goes on;
# the rename box opens on a 10 ms timer of the main window, due before the script's 500 ms.
PREVIEW_SHOWN='waittrace "preview: first picture shown" 240000'

# First start: a new album "Trip" (typed into the rename box that opens on its node), then the snapshot.
RUN1=$WORK/first
printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' "$PREVIEW_SHOWN" \
  "click \"Orvane Hubvane\" $NEWALBUM" 'wait 500' 'type class:Edit "Trip{ENTER}"' 'wait 500' \
  "click \"Orvane Hubvane\" $SNAP" 'snapshot "Orvane Hubvane" @WORK@/after.png' \
  "click \"Orvane Hubvane\" $VIDEO" 'waittrace "record clock 00:02" 240000' "click \"Orvane Hubvane\" $VIDEO" \
  'waittrace "capture status 1243" 240000' 'quit' >"$WORK.first.script"
"$HARNESS" --source "$SCENE" "$HUBVANE" "$DEVHOST" "$RUN1" "$WORK.first.script" || exit 1
MEDIA=$RUN1/state/files/c/Hubvane\ Album
INI=$RUN1/config/kovrid/Lumora/Orvane\ Hubvane/1.0/OHubvane.ini
[ -f "$MEDIA/Picture1.jpg" ] || { echo "FAIL: no Picture1.jpg in the media folder"; ls -R "$RUN1/state/files" | head; exit 1; }
identify "$MEDIA/Picture1.jpg" | grep -q "JPEG 640x480" || { echo "FAIL: Picture1.jpg is not a 640 x 480 JPEG"; exit 1; }
tr -d '\r' <"$INI" | grep -qx "Image Count=2" || { echo "FAIL: the image counter did not move to 2"; cat "$INI"; exit 1; }
grep -q "^Album=New Album 0.ABM/Trip;" "$INI" || { echo "FAIL: the user album list"; cat "$INI"; exit 1; }
# The albums are kept in the default album folder ("Hubvane Album" under the documents folder, made at
# start), the captures in the media folder.
LIST=$(albums "$RUN1/home/Documents/Hubvane Album")
echo "$LIST"
[ -f "$MEDIA/Clip1.mpg" ] || { echo "FAIL: no Clip1.mpg in the media folder"; exit 1; }
# The picture in three albums, the clip in three (Videos instead of Images), each with its thumbnail.
for a in "AllCaptions.abm 2 2" "Images.abm 1 1" "New Album 0.ABM 2 2" "Videos.abm 1 1"; do
  grep -qx "$a" <<<"$LIST" || { echo "FAIL: expected album line \"$a\""; exit 1; }
done
before=$(colours "$RUN1/ready.png" "$CELL") after=$(colours "$RUN1/after.png" "$CELL")
echo "colours in the first cell: $before before, $after after"
[ "$before" -le 4 ] && [ "$after" -ge 20 ] || { echo "FAIL: the thumbnail view does not show the picture"; exit 1; }

# Second start on the same drive and settings: the same albums and items, the picture in the view.
RUN2=$WORK/second
printf '%s\n' "$PREVIEW_SHOWN" 'snapshot "Orvane Hubvane" @WORK@/restart.png' 'quit' >"$WORK.second.script"
"$HARNESS" --source "$SCENE" --setup '
  cp -a "'"$RUN1"'/state/files/c/." "$DRIVE_C/" && cp -a "'"$RUN1"'/config/kovrid/." "$XDG_CONFIG_HOME/kovrid/" &&
  cp -a "'"$RUN1"'/home/." "$HOME/"' \
  "$HUBVANE" "$DEVHOST" "$RUN2" "$WORK.second.script" || exit 1
LIST2=$(albums "$RUN2/home/Documents/Hubvane Album")
[ "$LIST2" = "$LIST" ] || { echo "FAIL: the albums changed across the restart:"; echo "$LIST2"; exit 1; }
tr -d '\r' <"$RUN2/config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini" | grep -qx "Image Count=2" || { echo "FAIL: counter"; exit 1; }
again=$(colours "$RUN2/restart.png" "$CELL")
echo "colours in the first cell after the restart: $again"
[ "$again" -ge 20 ] || { echo "FAIL: the restarted view does not show the picture"; exit 1; }
echo "still road checked"
