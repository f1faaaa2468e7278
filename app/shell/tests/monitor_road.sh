#!/bin/bash
# The road of a motion alarm through the headless application with the capture plug-in and a device host
# whose camera films people walking through a room: the monitor radio and the watch box switch motion
# detection on; motion starts a log recording and the alarm sound (the sound output's WAV holds the alarm
# file's samples); each log lands in the day's album and in AllLogs, and one mail job with a JPEG picture of
# the log goes to the mail sender, which mails the picture to the SMTP peer. A still room records and
# mails nothing. Waits are hang guards only, but for the still room's watching time.
# With MODE "dialog" the SMTP account is typed into the monitor settings dialog instead (host, user
# "watcher", password "pässwörd"; the peer then takes that login only: monitor_road_ns.py --login), OK
# stores it with the password protected, and the walk's mail logs in with it; the still room is left out.
#   monitor_road.sh HUBVANE DEVHOST SOURCE_DIR WORK [POSTREL [MODE]]
set -u
HUBVANE=$1 DEVHOST=$2 SOURCE=$3 WORK=$4 POSTREL=${5:-} MODE=${6:-settings}
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/with_device_host.sh
PY=/usr/bin/python3
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$WORK" || exit 1
bash "$SOURCE/tools/capture/make_security_clips.sh" "$WORK" "$SOURCE/driver/core/tests/data" || fail "no clips"
ROOM=$SOURCE/driver/core/tests/data/band_coffee_640x480.jpg
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=880:sample_rate=22050:duration=0.5" -c:a pcm_s16le \
  "$WORK/alarm.wav" || fail "no alarm sound"
# Inside monitor_road_ns.py (a private network namespace with an SMTP peer on 127.0.0.1:25 whose report
# lines go to KV_MONITOR_MAILS) the real mail sender POSTREL sends the mails; elsewhere a stand-in notes its
# command line only.
SMTP=0 LOGIN=me
[ "$MODE" = dialog ] && LOGIN=watcher
[ -n "${KV_MONITOR_SMTP:-}" ] && [ -n "${KV_MONITOR_MAILS:-}" ] && [ -x "$POSTREL" ] && SMTP=1
# The run's settings: monitor mode mails to zoe through 127.0.0.1 as "me", whose password the settings keep
# in the protected form of the user's key (made here, so the form can be written beforehand).
cat >"$WORK/setup.sh" <<SETUP
set -e
mkdir -p -m 700 "\$XDG_CONFIG_HOME/kovrid"
head -c 32 /dev/urandom >"\$XDG_CONFIG_HOME/kovrid/protect.key"
chmod 600 "\$XDG_CONFIG_HOME/kovrid/protect.key"
password=\$("$PY" "$HERE/data/protect_text.py" "\$XDG_CONFIG_HOME/kovrid/protect.key" right-pw)
if [ $MODE = dialog ]; then
  printf '[Monitor]\nbNotify=1\nNotifyMode=1\nSendTo=zoe@example.org\nAddresser=cam@example.org\nFileNameAudio=C:\\\\alarm.wav\n' >"\$USER_DATA/OHubvane.ini"
else
  printf '[Monitor]\nbNotify=1\nNotifyMode=1\nSendTo=zoe@example.org\nHost=127.0.0.1\nUserID=me\nPassword=%s\nAddresser=cam@example.org\nFileNameAudio=C:\\\\alarm.wav\n' "\$password" >"\$USER_DATA/OHubvane.ini"
fi
chmod 600 "\$USER_DATA/OHubvane.ini"
printf '[Motion Detect]\nCaptureMinTime=3000\n' >"\$PROGRAM_DIR/OHubvane.set"
cp "$WORK/alarm.wav" "\$DRIVE_C/alarm.wav"
if [ $SMTP = 1 ]; then
  printf '#!/bin/sh\nprintf "%%s\\\\n" "\$*" >>"%s/sender.txt"\nexec "%s" "\$@"\n' "\$WORK" "$POSTREL" >"\$PROGRAM_DIR/Postrel.exe"
else
  printf '#!/bin/sh\nprintf "%%s\\\\n" "\$*" >>"%s/sender.txt"\n' "\$WORK" >"\$PROGRAM_DIR/Postrel.exe"
fi
chmod 755 "\$PROGRAM_DIR/Postrel.exe"
SETUP

# Places in the 720 x 540 main window: the monitor radio button and the watch box.
MONITOR="322 48" WATCH="362 156"
# The monitor settings dialog from the panel's button, the account typed into its empty fields, then OK.
SETTINGS=()
W='"Orvane Hubvane'
[ "$MODE" = dialog ] && SETTINGS=("click $W/@butn_MonitorSetting\"" "type $W/@EB_Host\" \"127.0.0.1\""
  "type $W/@EB_UserID\" \"watcher\"" "type $W/@EB_Password\" \"pässwörd\"" "click $W/@butn_OK\"" 'wait 500')

# run NAME SOURCE WATCH...: the program in monitor mode with mailing on; after the watch box the script goes
# on with the WATCH lines. Logs last at least 3 s (a recording stopped at once ends with 1234, whose message
# box would wait for a user).
run() {
  local name=$1 source=$2
  shift 2
  printf '%s\n' 'snapshot "Orvane Hubvane" @WORK@/ready.png' 'waittrace "preview: first picture shown" 120000' "click \"Orvane Hubvane\" $MONITOR" \
    "${SETTINGS[@]}" "click \"Orvane Hubvane\" $WATCH" "$@" 'snapshot "Orvane Hubvane" @WORK@/end.png' 'quit' >"$WORK/$name.script"
  "$HARNESS" --timeout 300 --source "$source" --devhost-arg --realtime --trace --env "KV_AUDIO_OUTPUT=wav:@WORK@/sound.wav" \
    --setup "bash $WORK/setup.sh" \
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

# The walk loops (a still second, two of people walking, two quiet): watching goes on until the mail sender
# has been started for a log (motion already going on when the box is ticked starts nothing, the next walk
# does); the program then ends at once, in the quiet part (a log stopped before its first frame would end
# with a message box that waits for a user).
run walk "$WORK/walk.y4m" "waitfile @WORK@/sender.txt 240000" || fail "the walking room's run"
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
# The albums are kept in the default album folder under the documents folder, made at start.
LIST=$(albums "$RUN/home/Documents/Hubvane Album")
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
  # The room's picture, not a blank surface (a flat one with a one-pixel frame measures about 0.1).
  sd=$(identify -format '%[fx:standard_deviation]' "$pic")
  "$PY" -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.15 else 1)" "$sd" || fail "the job's picture $pic is blank (deviation $sd)"
  tr -d '\r' <"$j" | grep -qx "AttachCount=1" || fail "job $j"
  tr -d '\r' <"$j" | grep -q "^Subject=.*[0-9][0-9]-[0-9][0-9]-[0-9][0-9], " || fail "subject of $j"
done
starts=$(wc -l <"$RUN/sender.txt" 2>/dev/null || echo 0)
[ "$starts" -eq "$jobs" ] || fail "$jobs jobs but $starts mail sender starts"
if [ $SMTP = 1 ]; then
  # The mail sender runs on after the program: one mail a job reaches the peer (hang guard 3 minutes), its
  # one attachment the job's picture, and the login is the one whose password the settings keep protected.
  for _ in $(seq 900); do
    [ "$(grep -c '"mail_from"' "$KV_MONITOR_MAILS")" -ge "$jobs" ] && break
    sleep 0.2
  done
  "$PY" - "$KV_MONITOR_MAILS" "$LOGIN" "$USER_DATA"/MailJobs/Job-*/*.jpg <<'PY' || fail "the mails are not the jobs'"
import hashlib, json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
mails = [l for l in lines if "mail_from" in l]
pictures = sys.argv[3:]
print("mails: %d for %d jobs" % (len(mails), len(pictures)))
assert len(mails) == len(pictures)
# The peer notes a login only when user and password are exactly its own.
assert any(l.get("auth") == sys.argv[2] for l in lines), lines
sent = sorted(p["sha256"] for m in mails for p in m["parts"] if p["filename"])
want = sorted(hashlib.sha256(open(f, "rb").read()).hexdigest() for f in pictures)
assert sent == want, (sent, want)
for m in mails:
    assert m["mail_from"] == "cam@example.org" and m["rcpt_tos"] == ["zoe@example.org"], m
    assert m["subject"].startswith("Monitor alert: ") and m["defects"] == 0, m
    assert [p["filename"][-4:] for p in m["parts"] if p["filename"]] == [".jpg"], m
PY
fi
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
if [ "$MODE" = dialog ]; then
  # OK stored the account; the password only protected, under the user's key.
  "$PY" - "$USER_DATA/OHubvane.ini" "$RUN/config/kovrid/protect.key" <<'PY' || fail "the dialog's stored settings"
import base64, configparser, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
raw = open(sys.argv[1], "rb").read()
assert "pässwörd".encode() not in raw and "pässwörd".encode("utf-16-le") not in raw
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1], encoding="utf-8-sig")
m = c["Monitor"]
assert (m["Host"], m["UserID"]) == ("127.0.0.1", "watcher"), dict(m)
blob = base64.b64decode(m["Password"])
assert blob[:5] == b"KVDP\x01", blob[:5]
text = AESGCM(open(sys.argv[2], "rb").read()).decrypt(blob[5:17], blob[17:], blob[:5]).decode("utf-16-le")
assert text == "pässwörd", text
PY
  echo "monitor road checked"
  exit 0
fi
# A still room watched for 15 s of real time once the live picture shows (the walk's runs see motion within
# their first 3 s).
run still "$ROOM" 'wait 15000' || fail "the still room's run"
[ -z "$(ls "$WORK/still/state/files/c/Hubvane Album"/*.mpg 2>/dev/null)" ] || fail "a still room recorded a log"
[ -z "$(ls "$WORK/still/config/kovrid/Lumora/Orvane Hubvane/1.0/MailJobs" 2>/dev/null)" ] || fail "a still room mailed"
if [ $SMTP = 1 ]; then
  [ "$(grep -c '"mail_from"' "$KV_MONITOR_MAILS")" -eq "$jobs" ] || fail "a mail more than the walk's jobs"
fi
echo "monitor road checked"
