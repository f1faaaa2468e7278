#!/bin/bash
# Room security and the logo through the element, on the simulated camera of a device host:
# people walking through a room give a motion start and end (1246) and motion pictures (1247) that the
# host takes and that open as pictures; a still room gives nothing; a logo set with command 51 shows,
# whole, in the video another client of the device host captures. Waits are hang guards only.
set -u
KVELEMENT=$1 DEVHOST=$2 KVCAPTURE=$3 LOGOCHECK=$4 SOURCE=$5 WORK=$6
rm -rf "$WORK" && mkdir -p "$WORK/pictures" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
bash "$SOURCE/tools/capture/make_security_clips.sh" "$WORK" "$SOURCE/driver/core/tests/data" || fail "no clips"
ROOM=$SOURCE/driver/core/tests/data/band_coffee_640x480.jpg
hosts=()
trap 'for h in "${hosts[@]}"; do kill $h 2>/dev/null; wait $h 2>/dev/null; done' EXIT
# start_host NAME SOURCE: a device host filming SOURCE on its own socket.
start_host() {
  export KV_DEVICE_SOCKET=$WORK/$1.socket
  "$DEVHOST" --socket "$KV_DEVICE_SOCKET" --source "$2" --realtime >"$WORK/$1.log" 2>&1 &
  hosts+=($!)
  for _ in $(seq 600); do
    [ -S "$KV_DEVICE_SOCKET" ] && return 0
    sleep 0.1
  done
  fail "device host $1 did not start"
}

start_host walk "$WORK/walk.y4m"
"$KVELEMENT" --motion-pictures "$WORK/pictures" --cmd 44:1 --cmd 2:i --until-picture 60000 --cmd 35:1:1 --clock \
  --until-event 1246:0:240000 --until-event 1247:120000 --cmd 40 --cmd 35:0:1 --cmd 18 >"$WORK/walk.txt" 2>&1 || { cat "$WORK/walk.txt"; fail "kvelement (walk)"; }
cat "$WORK/walk.txt"
python3 - "$WORK/walk.txt" <<'PY' || fail "motion start and end"
import re, sys
text = open(sys.argv[1]).read()
on = int(re.search(r"48/35 -> 1\nclock (\d+) ms", text).group(1))
events = [(int(s), int(t)) for s, t in re.findall(r"event 1246 \((\d)\) at (\d+) ms", text)]
# Start then end; the start needs four polls with motion (at least 400 ms after monitor mode began), the end
# six quiet ones after it.
assert len(events) >= 2 and events[0][0] == 1 and events[1][0] == 0, events
assert events[0][1] - on >= 400 and events[1][1] - events[0][1] >= 600, (on, events)
PY
n=0
for p in $(sed -n 's/^motion picture saved to //p' "$WORK/walk.txt"); do
  identify -format '%m %w %h\n' "$p" | grep -q '^JPEG [0-9]* [0-9]*$' || fail "motion picture $p does not open"
  n=$((n + 1))
done
[ $n -ge 1 ] || fail "no motion picture was taken"
echo "motion checked ($n pictures)"

start_host still "$ROOM"
"$KVELEMENT" --motion-pictures "$WORK/pictures" --cmd 44:1 --cmd 2:i --until-picture 60000 --cmd 35:1:1 --wait 4000 \
  --cmd 35:0:1 --cmd 18 >"$WORK/still.txt" 2>&1 || { cat "$WORK/still.txt"; fail "kvelement (still)"; }
grep -q "^event 124[67]" "$WORK/still.txt" && { cat "$WORK/still.txt"; fail "a still room reported motion"; }
echo "still room checked"

# The logo: a PNG with an alpha ramp through command 51, then captured by another client. The element
# switches the logo on with the vertical position 100 and keeps the driver's horizontal one (5).
"$LOGOCHECK" make-logo "$WORK/logo.png" 64 40 || fail "no logo"
start_host logo "$ROOM"
"$KVCAPTURE" --device --frames 3 --size 320x240 --output "$WORK/plain.y4m" >"$WORK/plain.log" 2>&1 || fail "plain capture"
"$KVELEMENT" --cmd 44:1 --cmd 2:i --until-picture 60000 --cmd 51:logo=1,1.0,"$WORK/logo.png" --cmd 53 --cmd 18 \
  >"$WORK/logo.txt" 2>&1 || fail "kvelement (logo)"
cat "$WORK/logo.txt"
grep -Pzq "48/51 -> 1\n48/53 -> 1\n" "$WORK/logo.txt" || fail "the logo was not set"
"$KVCAPTURE" --device --frames 3 --size 320x240 --output "$WORK/logo.y4m" >"$WORK/logo.log" 2>&1 || fail "logo capture"
grep "logo: 1 held, 10240 bytes" "$WORK/logo.log" || fail "the driver does not hold the whole logo"
"$LOGOCHECK" compare "$WORK/plain.y4m" "$WORK/logo.y4m" "$WORK/logo.png" 5 100 || fail "the logo is not in the video"
echo "logo checked"
