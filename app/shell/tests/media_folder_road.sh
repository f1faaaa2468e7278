#!/bin/bash
# The media folder dialog in the headless application, scripted by control names:
#   media_folder_road.sh CASE HUBVANE DEVHOST WORK [GOLDEN]
# start-add   without a media folder the start asks (offering the documents folder); the typed folder is created and stored by Add, and
#             the next still lands in it and in the albums; the dialog's picture equals GOLDEN
# browse      Browse opens the select-folder dialog (its picture equals GOLDEN's select-folder twin); a
#             drop-down entry and list double clicks browse, Select fills the edit, Add stores the folder
# menu-leave  from the menu, Cancel, the title-bar Close and Escape leave OHubvane.ini and every album
#             file byte-identical and create nothing
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 WORK=$4 GOLDEN=${5:-}
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
PY=/usr/bin/python3
mkdir -p "$WORK" || exit 1
SCRIPT=$WORK.script
W='"Orvane Hubvane'
# Clears the edit: the start text is the documents folder, whatever its length.
CLEAR="{HOME}$(printf '{DEL}%.0s' $(seq 1 120))"
ini_value() {  # [General] key of an OHubvane.ini, through Python's reader
  "$PY" - "$1" "$2" <<'PY'
import configparser, sys
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8-sig')
print(c.get('General', sys.argv[2], fallback=''))
PY
}
same_png() {  # two pictures of equal size whose pixels differ by at most 8 in each channel, the edit's
  # text (the documents folder holds the user's name) left out
  "$PY" - "$1" "$2" <<'PY'
import sys
from PIL import Image, ImageChops, ImageDraw
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: print('size', a.size, b.size); sys.exit(1)
for im in (a, b): ImageDraw.Draw(im).rectangle((16, 62, 282, 80), fill=(0, 0, 0))
d = ImageChops.difference(a, b).getextrema()
sys.exit(0 if max(hi for _, hi in d) <= 8 else 1)
PY
}

case $CASE in
start-add)
  SCENE=$WORK.scene.png
  ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
  printf '%s\n' "snapshot $W\" @WORK@/dialog.png" \
    "type $W/@edit_FolderName\" \"$CLEAR""C:\\\\Pictures Here\"" \
    "expect $W/@edit_FolderName\" \"C:\\\\Pictures Here\"" \
    "click $W/@butn_Add\"" \
    'waittrace "preview: first picture shown" 240000' \
    "click $W/@butn_image\"" \
    'waitfile "@WORK@/state/files/c/Pictures Here/Picture1.jpg" 240000' quit >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --setup 'mkdir -p "$HOME/Documents" && printf "[General]\nMedia Folder=\n" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK/run" "$SCRIPT" || { echo "FAIL: the run"; cat "$WORK/run/app.err" | tail -20; exit 1; }
  INI="$WORK/run/config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini"
  MEDIA="$WORK/run/state/files/c/Pictures Here"
  got=$(ini_value "$INI" "Media Folder")
  [ "$got" = 'C:\Pictures Here' ] || { echo "FAIL: Media Folder is \"$got\""; cat "$INI"; exit 1; }
  [ -f "$MEDIA/Picture1.jpg" ] || { echo "FAIL: no picture in the new media folder"; exit 1; }
  [ ! -e "$WORK/run/home/Documents/Hubvane Album/Picture1.jpg" ] || { echo "FAIL: the picture went to the default folder"; exit 1; }
  # The albums (kept in the default album folder, under the documents folder) list the picture at its new
  # place.
  "$PY" - "$WORK/run/home/Documents/Hubvane Album" <<'PY' || { echo "FAIL: the albums do not hold the picture"; exit 1; }
import os, sqlite3, sys
for name in ('AllCaptions.abm', 'Images.abm'):
    rows = sqlite3.connect(os.path.join(sys.argv[1], name)).execute('select path from items').fetchall()
    print(name, rows)
    if rows != [('C:\\Pictures Here\\Picture1.jpg',)]: sys.exit(1)
PY
  if [ -n "$GOLDEN" ]; then
    same_png "$WORK/run/dialog.png" "$GOLDEN" || { echo "FAIL: the dialog differs from $GOLDEN"; exit 1; }
  fi
  echo "media folder start-add checked"
  ;;
menu-leave)
  open_dialog() { printf '%s\n' "click $W/@butn_menu\"" "click $W/@menuitem_MediaFolder\"" \
    "type $W/@edit_FolderName\" \"$CLEAR""C:\\\\Other\""; }
  SCENE=$WORK.scene.png
  ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
  {
    # A still first, so that there are album files to compare.
    printf '%s\n' 'waittrace "preview: first picture shown" 240000' "click $W/@butn_image\"" \
      'waitfile "@WORK@/state/files/c/Hubvane Album/Picture1.jpg" 240000' \
      "snapshot $W\" @WORK@/before.png" 'waitfile @WORK@/copied 240000'
    open_dialog; echo "snapshot $W\" @WORK@/dialog.png"; echo "click $W/@butn_Cancel\""
    open_dialog; echo "click $W/@butn_Close\""
    open_dialog; echo 'key ESC'
    printf '%s\n' "snapshot $W\" @WORK@/after.png" 'waitfile @WORK@/compared 240000' quit
  } >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --hook '
    user="$WORK/config/kovrid/Lumora/Orvane Hubvane/1.0" albums="$HOME/Documents/Hubvane Album"
    wait_for_file "$WORK/before.png" 240 && mkdir -p "$WORK/saved" && cp "$user/OHubvane.ini" "$albums"/*.abm "$WORK/saved/" &&
    touch "$WORK/copied" && wait_for_file "$WORK/after.png" 240 &&
    { for f in "$WORK/saved"/*; do
        n=$(basename "$f"); [ "$n" = OHubvane.ini ] && t="$user/$n" || t="$albums/$n"
        cmp -s "$f" "$t" || echo "changed: $n"
      done; ls "$albums"/*.abm | wc -l; } >"$WORK/comparison" 2>&1; touch "$WORK/compared"' \
    "$HUBVANE" "$DEVHOST" "$WORK/run" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/run/app.err"; exit 1; }
  R=$WORK/run
  [ -f "$R/comparison" ] || { echo "FAIL: no comparison"; cat "$R/hook.log"; exit 1; }
  grep -q "changed" "$R/comparison" && { echo "FAIL: files changed"; cat "$R/comparison"; exit 1; }
  [ "$(tail -1 "$R/comparison")" -ge 1 ] || { echo "FAIL: no album files to compare"; exit 1; }
  "$PY" -c "import sys; from PIL import Image; sys.exit(Image.open(sys.argv[1]).size != (380, 150))" "$R/dialog.png" ||
    { echo "FAIL: the menu did not open the dialog"; exit 1; }
  [ ! -e "$R/state/files/c/Other" ] || { echo "FAIL: a left dialog created its folder"; exit 1; }
  echo "media folder menu-leave checked"
  ;;
browse)
  SCENE=$WORK.scene.png
  ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }
  # Row 0 of "list_Folder" is at (20, 10) of the list.
  printf '%s\n' "click $W/@butn_Browse\"" "snapshot $W\" @WORK@/select.png" \
    "doubleclick $W/@list_Folder\" 20 10" \
    "select $W/#2001\" Photos" \
    "doubleclick $W/@list_Folder\" 20 10" \
    "select $W/@list_Folder\" Summer" \
    "click $W/@butn_Select\"" \
    "expect $W/@edit_FolderName\" \"C:\\\\Photos\\\\2007\\\\Summer\"" \
    "click $W/@butn_Add\"" \
    'waittrace "preview: first picture shown" 240000' quit >"$SCRIPT"
  "$HARNESS" --source "$SCENE" --setup 'mkdir -p "$HOME/Documents" "$DRIVE_C/Photos/2007/Summer" &&
      printf "[General]\nMedia Folder=\nSystem Folder=%s\n" "C:\\Photos\\" >"$USER_DATA/OHubvane.ini"' \
    "$HUBVANE" "$DEVHOST" "$WORK/run" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/run/app.err"; exit 1; }
  INI="$WORK/run/config/kovrid/Lumora/Orvane Hubvane/1.0/OHubvane.ini"
  "$PY" -c "import sys; from PIL import Image; sys.exit(Image.open(sys.argv[1]).size != (360, 330))" "$WORK/run/select.png" ||
    { echo "FAIL: Browse did not open the select-folder dialog"; exit 1; }
  got=$(ini_value "$INI" "Media Folder")
  [ "$got" = 'C:\Photos\2007\Summer' ] || { echo "FAIL: Media Folder is \"$got\""; cat "$INI"; exit 1; }
  got=$(ini_value "$INI" "System Folder")
  [ "$got" = 'C:\Photos\2007\Summer' ] || { echo "FAIL: System Folder is \"$got\""; exit 1; }
  if [ -n "$GOLDEN" ]; then
    same_png "$WORK/run/select.png" "${GOLDEN%.png}_select.png" ||
      { echo "FAIL: the select-folder dialog differs from ${GOLDEN%.png}_select.png"; exit 1; }
  fi
  echo "media folder browse checked"
  ;;
*) echo "FAIL: unknown case $CASE"; exit 1 ;;
esac
