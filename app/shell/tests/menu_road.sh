#!/bin/bash
# The main menu's links and help, and F1's context help, in the headless application against a device host,
# scripted by control names; the shell's opener is a recorder (KV_SHELL_OPENER):
#   menu_road.sh CASE HUBVANE DEVHOST WORK
# links   every link item records its OHubvane.set address, or the built-in one without it; a value that
#         is no web address opens nothing; Help opens the help file's default page
# table   every other row of the menu, one table: the dialog items open their dialogs (pictures against
#         DATA goldens or Splash.bmp's size) and their Cancel (About: a click) closes them; Undo and, in communicate mode, the edit
#         items do nothing; Select all then Print prints the selection to the PDF printer (without one,
#         Print says so); while a clip records, Quit, the edit items, Print setup, Print and Media folder do
#         nothing; More disconnects and reconnects the camera; Refresh drops a picture deleted behind the
#         program's back; Quit ends the program
# f1      F1 over butn_Print in capture mode opens html/help2ii6.htm, over butn_Delete in monitor mode
#         html/help192m.htm; each page equals what extract_chmLib extracts from the program's help.chm
# xvfb    the same F1, the popup slide of the capture panel's PC button, the communicate panel's help text
#         and the broadcast panel's sticker on an Xvfb server of its own, in real windows (SKIP without
#         Xvfb, a failure under CI)
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 WORK=$4
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
DATA=$HERE/data
PY=/usr/bin/python3
mkdir -p "$(dirname "$WORK")" || exit 1
SCRIPT=$WORK.script
OPENER=$WORK.opener
OPENED=$WORK.opened
W='"Orvane Hubvane'
PREVIEW='waittrace "preview: first picture shown" 240000'
menu() { printf '%s\n' "click $W/@butn_menu\"" "click $W/@$1\""; }
rm -f "$OPENED"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$OPENED" >"$OPENER" && chmod 755 "$OPENER"
wait_opened() {  # N lines in the opener's log (a hang guard only)
  for _ in $(seq 300); do [ -f "$OPENED" ] && [ "$(wc -l <"$OPENED")" -ge "$1" ] && return 0; sleep 0.1; done
  echo "FAIL: $1 opened, got:"; cat "$OPENED" 2>/dev/null; exit 1
}
same_as_extracted() {  # PAGE: the last opened file equals the help file's page as extract_chmLib gives it
  rm -rf "$WORK.extracted" && mkdir -p "$WORK.extracted"
  extract_chmLib "$(dirname "$HUBVANE")/help.chm" "$WORK.extracted" >/dev/null || { echo "FAIL: extract_chmLib"; exit 1; }
  file=$(tail -1 "$OPENED")
  case $file in */kvhelp-*/"$1") ;; *) echo "FAIL: opened $file, not $1"; exit 1 ;; esac
  cmp -s "$file" "$WORK.extracted/$1" || { echo "FAIL: $file differs from the extracted $1"; exit 1; }
}
run() {  # [harness options...]: the script against the device host with the recorder as opener
  "$HARNESS" --env "KV_SHELL_OPENER=$OPENER" "$@" "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" ||
    { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }
}

case $CASE in
links)
  {
    echo "$PREVIEW"
    for item in menuitem_Skype menuitem_QQ menuitem_MSN menuitem_Yahoo menuitem_AOL menuitem_ShareCam \
                menuitem_Upgrade menuitem_Support; do
      menu $item; echo 'wait 300'
    done
    menu menuitem_AppHelp; echo 'wait 300'; echo quit
  } >"$SCRIPT"
  run --setup 'printf "[Links]\nSkype=https://skype.example/call\nQQ=file:///etc/passwd\nMSN=-x\nYahoo=C:\\\\x.exe\nAOL=http://aol.example/?a=1&b=2\n" >"$PROGRAM_DIR/OHubvane.set"'
  wait_opened 6
  expected="https://skype.example/call
http://aol.example/?a=1&b=2
https://share-camera.example.com/
https://support.lumora.example.com/
https://support.lumora.example.com/"
  got=$(grep -v kvhelp- "$OPENED")
  [ "$got" = "$expected" ] || { echo "FAIL: links opened:"; echo "$got"; exit 1; }
  same_as_extracted html/index.htm
  echo "menu links checked"
  ;;
table)
  ALBUM='@WORK@/state/files/c/Hubvane Album'
  PDF='@WORK@/data/kovrid/Printed'
  total() { echo "expect $W/@view_totalamount\" \"$1\""; }
  snap() { echo "snapshot $W\" @WORK@/$1.png"; }
  # ITEM|PICTURE|CLOSER: the item chosen, then the window's picture, then the click on CLOSER. PICTURE names
  # the expectation checked afterwards (main: the main window; else a dialog of that golden's or file's
  # size; a golden shared with another road differs in its fields' values only). No Escape: a print polls it and a press since the last poll cancels the job.
  rows_idle="menuitem_CaptureSet|camera_settings_dialog|butn_Cancel
menuitem_Videodevice|video_device_dialog|butn_Cancel
menuitem_MediaFolder|media_folder_dialog|butn_Cancel
menuitem_PrintSetup|print_setup_dialog|butn_Cancel
menuitem_About|Splash.bmp|cata_MouseDown
menuitem_Print|message|butn_OK
menuitem_Undo|main|"
  rows_recording="menuitem_Quit menuitem_Cut menuitem_Copy menuitem_Paste menuitem_SelectAll menuitem_PrintSetup
    menuitem_Print menuitem_MediaFolder"
  {
    echo "$PREVIEW"; echo "click $W/@butn_image\""; echo "waitfile \"$ALBUM/Picture1.jpg\" 240000"; echo 'wait 500'
    total 1
    while IFS='|' read -r item picture closer; do
      menu "$item"; snap "$item"; [ -z "$closer" ] || echo "click $W/@$closer\""
    done <<<"$rows_idle"
    # Communicate mode: the edit items reach no panel (Cut keeps the picture, Select all selects nothing).
    echo "click $W/@rado_communicate\""; echo 'wait 300'
    for item in menuitem_Cut menuitem_Copy menuitem_Paste menuitem_SelectAll; do menu $item; done
    echo "click $W/@rado_Capture\""; echo 'wait 300'; total 1
    menu menuitem_Print; snap print-none; echo "click $W/@butn_OK\""
    menu menuitem_SelectAll; menu menuitem_Print; echo "waitfile \"$PDF/1 Lumora Orvane Hubvane.pdf\" 60000"
    # While a clip records.
    echo "click $W/@chck_video\""; echo 'waittrace "record clock started" 240000'
    for item in $rows_recording; do menu $item; snap "rec-$item"; done
    echo "click $W/@chck_video\""; echo 'waittrace "capture status 1243" 240000'; echo 'wait 500'; total 2
    # More: off and on again.
    menu menuitem_Ocuvo; snap ocuvo-ask; echo "click $W/@butn_OK\""; echo 'wait 300'
    echo "expect $W/@view_disconnected\" \"The camera is off\""; snap ocuvo-off
    menu menuitem_Ocuvo; echo 'wait 2000'
    # Refresh after the picture went behind the program's back (the hook deletes it).
    snap refresh; echo 'waitfile @WORK@/deleted 240000'; menu menuitem_Refreshcontents; total 1
    menu menuitem_Quit; echo 'wait 5000'; snap after-quit
  } >"$SCRIPT"
  # The hook counts the camera's starts once it is off, and deletes the picture before Refresh.
  run --trace --hook 'wait_for_file "$WORK/ocuvo-off.png" 240 && grep -a -c "the camera started at" "$WORK/app.err" >"$WORK/off.count" &&
      wait_for_file "$WORK/refresh.png" 240 && rm -f "$WORK/state/files/c/Hubvane Album/Picture1.jpg" && touch "$WORK/deleted"'
  [ -e "$WORK/after-quit.png" ] && { echo "FAIL: Quit did not end the program"; exit 1; }
  size_of() { "$PY" -c "import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)" "$1"; }
  while IFS='|' read -r item picture _; do
    got=$(size_of "$WORK/$item.png")
    case $picture in
      main) want=720x540 ;;
      message) want=300x140 ;;
      *.bmp) want=$(size_of "$WORK/program/$picture") ;;
      *) [ -f "$DATA/$picture.png" ] || { cp "$WORK/$item.png" "$DATA/$picture.png"; echo "golden $picture.png written"; }
         want=$(size_of "$DATA/$picture.png")
         "$PY" - "$WORK/$item.png" "$DATA/$picture.png" <<'PY' || { echo "FAIL: $item: the dialog differs from $picture.png"; exit 1; }
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: sys.exit(1)
d = ImageChops.difference(a, b).convert('L').point(lambda v: 255 if v > 8 else 0)
share = d.histogram()[255] / (a.size[0] * a.size[1])
print('%.3f of the pixels differ from the golden' % share); sys.exit(0 if share < 0.03 else 1)
PY
         ;;
    esac
    [ "$got" = "$want" ] || { echo "FAIL: $item gave a $got picture, not $want"; exit 1; }
  done <<<"$rows_idle"
  [ "$(size_of "$WORK/print-none.png")" = 300x140 ] || { echo "FAIL: Print without a selection said nothing"; exit 1; }
  [ "$(size_of "$WORK/ocuvo-ask.png")" = 300x140 ] || { echo "FAIL: More did not ask before disconnecting"; exit 1; }
  for item in $rows_recording; do
    [ "$(size_of "$WORK/rec-$item.png")" = 720x540 ] || { echo "FAIL: $item acted while recording"; exit 1; }
  done
  pdfs=$(find "$WORK/data/kovrid/Printed" -name "*.pdf" | wc -l)
  [ "$pdfs" = 1 ] || { echo "FAIL: $pdfs printed documents, not 1"; exit 1; }
  [ "$(grep -a -c "the camera started at" "$WORK/app.err")" -gt "$(cat "$WORK/off.count")" ] ||
    { echo "FAIL: More did not start the camera again"; exit 1; }
  echo "menu table checked"
  ;;
f1)
  {
    echo "$PREVIEW"; echo "move $W/@butn_Print\""; echo 'key F1'; echo 'wait 300'
    echo 'waitfile @WORK@.opened 60000'; echo "click $W/@rado_Monitor\""; echo 'wait 500'
    echo "move $W/@butn_Delete\""; echo 'key F1'; echo 'wait 300'; echo quit
  } >"$SCRIPT"
  run
  wait_opened 2
  same_as_extracted html/help192m.htm
  head -1 "$OPENED" | grep -q '/kvhelp-[^/]*/html/help2ii6.htm$' || { echo "FAIL: first page"; cat "$OPENED"; exit 1; }
  echo "context help checked"
  ;;
xvfb)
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
    echo "$PREVIEW"; echo "move $W/@butn_Print\""; echo 'key F1'; echo 'waitfile @WORK@.opened 60000'
    # The splitter 6 up (pc 170, webcam 246), then PC slides webcam back to its skin height on the real
    # timer; a second click (the button enabled again) finds nothing to move.
    echo "drag $W\" 360 347 360 341"; echo "click $W/@butn_PC\""; echo 'waittrace ", ended" 60000'
    echo "click $W/@butn_PC\""; echo 'waittrace ", ended" 60000'
    echo "click $W/@rado_communicate\""; echo 'wait 500'; echo "move $W/@cata_Yahoo\""
    echo "expect $W/@view_HelpText\" \"Chat and share your camera with Yahoo.\""
    echo "snapshot $W\" @WORK@/communicate.png"
    echo "click $W/@rado_broadcast\""; echo 'wait 500'; echo "move $W/@cata_WWIcon\""
    echo "snapshot $W\" @WORK@/broadcast.png"; echo 'waitfile @WORK@/looked 240000'; echo quit
  } >"$SCRIPT"
  run --trace --display "$DISP" --hook "wait_for_file \"\$WORK/broadcast.png\" 240 && for i in \$(seq 100); do
        DISPLAY=$DISP xwininfo -root -tree >\"\$WORK/windows.txt\" 2>&1; grep -q '\"Orvane Hubvane\": .* 720x540+' \"\$WORK/windows.txt\" && break; sleep 0.1
      done; touch \"\$WORK/looked\""
  grep -q '"Orvane Hubvane": .* 720x540+' "$WORK/windows.txt" || { echo "FAIL: no main window on the X server"; cat "$WORK/windows.txt"; exit 1; }
  wait_opened 1
  same_as_extracted html/help2ii6.htm
  slides=$(grep -a "popup slide:" "$WORK/app.err")
  [ "$slides" = "debug: popup slide: pc 176, webcam 240, moved 6, ended
debug: popup slide: pc 176, webcam 240, moved 0, ended" ] || { echo "FAIL: popup slide:"; echo "$slides"; exit 1; }
  # The sticker of the second service (orange bar at the item's left edge) is drawn in the real window's picture.
  /usr/bin/python3 - "$WORK/broadcast.png" <<'PY' || { echo "FAIL: no sticker in the broadcast panel"; exit 1; }
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
hits = sum(1 for y in range(im.size[1]) for x in range(im.size[0]) if im.getpixel((x, y)) == (0xF0, 0xA0, 0x30))
print('sticker pixels', hits); sys.exit(0 if hits >= 300 else 1)
PY
  echo "panels, popup slide, F1 on the X server checked"
  ;;
*)
  echo "FAIL: unknown case $CASE"; exit 1 ;;
esac
