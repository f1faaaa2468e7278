#!/bin/bash
# The main menu's links and help, and F1's context help, in the headless application against a device host,
# scripted by control names; the shell's opener is a recorder (KV_SHELL_OPENER):
#   menu_road.sh CASE HUBVANE DEVHOST WORK
# links   every link item records its OHubvane.set address, or the built-in one without it; a value that
#         is no web address opens nothing; Help opens the help file's default page
# f1      F1 over butn_Print in capture mode opens html/help2ii6.htm, over butn_Delete in monitor mode
#         html/help192m.htm; each page equals what extract_chmLib extracts from the program's help.chm
# xvfb    the same F1, the popup slide of the capture panel's PC button, the communicate panel's help text
#         and the broadcast panel's sticker on an Xvfb server of its own, in real windows (SKIP without
#         Xvfb, a failure under CI)
set -u
CASE=$1 HUBVANE=$2 DEVHOST=$3 WORK=$4
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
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
