#!/bin/bash
# The road of a motion alarm through the headless application with the capture plug-in and a device host
# whose camera films people walking through a room: the monitor radio and the watch box switch motion
# detection on; motion starts a log recording and the alarm sound (the sound output's WAV holds the alarm
# file's samples); each log lands in the day's album and in AllLogs, and one mail job with a JPEG picture of
# the log goes to the mail sender (here a script that notes its command line). A still room records and
# mails nothing. Waits are hang guards only.
#   monitor_road.sh HUBVANE DEVHOST SOURCE_DIR WORK
set -u
HUBVANE=$1 DEVHOST=$2 SOURCE=$3 WORK=$4
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
PY=/usr/bin/python3
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$WORK" || exit 1
bash "$SOURCE/tools/capture/make_security_clips.sh" "$WORK" "$SOURCE/driver/core/tests/data" || fail "no clips"
ROOM=$SOURCE/driver/core/tests/data/band_coffee_640x480.jpg
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=880:sample_rate=22050:duration=0.5" -c:a pcm_s16le \
  "$WORK/alarm.wav" || fail "no alarm sound"
# Places in the 720 x 540 main window: the monitor radio button and the watch box.
MONITOR="322 48" WATCH="362 156"

# run NAME SOURCE: the program in monitor mode with mailing on, watching for 15 s of real time. Logs last
# at least 3 s (a recording stopped at once ends with 1234, whose message box would wait for a user).
run() {
  local name=$1 source=$2
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' 'wait 1500' "click \"Orvane Hubvane\" $MONITOR" \
    'wait 1000' "click \"Orvane Hubvane\" $WATCH" 'wait 15000' 'snapshot "Orvane Hubvane" @WORK@/end.png' 'quit' \
    >"$WORK/$name.script"
  "$HARNESS" --timeout 150 --source "$source" --devhost-arg --realtime --trace --env "KV_AUDIO_OUTPUT=wav:@WORK@/sound.wav" \
    --setup '
      printf "[Monitor]\nbNotify=1\nNotifyMode=1\nSendTo=zoe@example.org\nHost=127.0.0.1\nUserID=me\nAddresser=cam@example.org\nFileNameAudio=C:\\\\alarm.wav\n" >"$USER_DATA/OHubvane.ini"
      chmod 600 "$USER_DATA/OHubvane.ini"
      printf "[Motion Detect]\nCaptureMinTime=3000\n" >"$PROGRAM_DIR/OHubvane.set"
      cp "'"$WORK/alarm.wav"'" "$DRIVE_C/alarm.wav"
      printf "#!/bin/sh\nprintf \"%%s\\\\n\" \"\$*\" >>\"%s/sender.txt\"\n" "$WORK" >"$PROGRAM_DIR/Postrel.exe"
      chmod 755 "$PROGRAM_DIR/Postrel.exe"' \
    "$HUBVANE" "$DEVHOST" "$WORK/$name" "$WORK/$name.script" >"$WORK/$name.log" 2>&1
  local rc=$?
  cat "$WORK/$name.log"
  return $rc
}

albums() {  # "file items" of every album file of a folder
  "$PY" - "$1" <<'PY'
import glob, os, sqlite3, sys
for f in sorted(glob.glob(os.path.join(sys.argv[1], '*'))):
    if f.lower().endswith('.abm'):
        print(os.path.basename(f), sqlite3.connect(f).execute('select count(*) from items').fetchone()[0])
PY
}

run walk "$WORK/walk.y4m" || fail "the walking room's run"
RUN=$WORK/walk
MEDIA="$RUN/state/files/c/Hubvane Album"
USER_DATA="$RUN/config/kovrid/Lumora/Orvane Hubvane/1.0"
logs=$(ls "$MEDIA"/*.mpg 2>/dev/null | wc -l)
echo "logs recorded: $logs"
ls -l "$MEDIA"
[ "$logs" -ge 1 ] || fail "no log was recorded"
for f in "$MEDIA"/*.mpg; do
  base=$(basename "$f")
  [[ $base =~ ^[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}(AM|PM)(_[0-9]+)?\.mpg$ ]] || fail "log name $base"
done
LIST=$(albums "$MEDIA")
echo "$LIST"
grep -qx "AllLogs.abm $logs" <<<"$LIST" || fail "AllLogs does not hold the $logs logs"
day=$(basename "$(ls "$MEDIA"/*.mpg | head -1)" | cut -c1-8)
grep -q "^$day.ABM [1-9]" <<<"$LIST" || fail "no day album $day.ABM with the logs"
jobs=$(ls "$USER_DATA"/MailJobs/Job-*/MailJob.ini 2>/dev/null | wc -l)
echo "mail jobs: $jobs"
[ "$jobs" -eq "$logs" ] || fail "$logs logs but $jobs mail jobs"
for j in "$USER_DATA"/MailJobs/Job-*/MailJob.ini; do
  [ "$(stat -c %a "$j")" = 600 ] || fail "job $j is not private"
  pic=$(ls "$(dirname "$j")"/*.jpg | head -1)
  identify -format '%m\n' "$pic" | grep -qx JPEG || fail "the job's attachment $pic is no JPEG"
  tr -d '\r' <"$j" | grep -qx "AttachCount=1" || fail "job $j"
  tr -d '\r' <"$j" | grep -q "^Subject=.*[0-9][0-9]-[0-9][0-9]-[0-9][0-9], " || fail "subject of $j"
done
starts=$(wc -l <"$RUN/sender.txt" 2>/dev/null || echo 0)
[ "$starts" -eq "$jobs" ] || fail "$jobs jobs but $starts mail sender starts"
"$PY" - "$WORK/alarm.wav" "$RUN"/sound*.wav <<'PY' || fail "the alarm sound is not the alarm file's"
import sys, wave
alarm = wave.open(sys.argv[1])
want = alarm.readframes(1 << 30)
outputs = [wave.open(f) for f in sys.argv[2:]]
heard = [o.readframes(1 << 30) for o in outputs]
print("alarm: %d bytes; sound outputs: %s" % (len(want), [len(h) for h in heard]))
# The sound output runs in the alarm's format, and every byte it took is the alarm file's, in its order.
assert all(o.getparams()[:3] == alarm.getparams()[:3] for o in outputs)
assert sum(len(h) for h in heard) > 0
assert all(h in want for h in heard)
PY
run still "$ROOM" || fail "the still room's run"
[ -z "$(ls "$WORK/still/state/files/c/Hubvane Album"/*.mpg 2>/dev/null)" ] || fail "a still room recorded a log"
[ -z "$(ls "$WORK/still/config/kovrid/Lumora/Orvane Hubvane/1.0/MailJobs" 2>/dev/null)" ] || fail "a still room mailed"
echo "monitor road checked"
