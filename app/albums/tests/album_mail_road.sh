#!/bin/bash
# An album mail end to end, inside a private network namespace with the SMTP test peer on 127.0.0.1:25
# (monitor_road_ns.py: user "me", password "right-pw", KV_MONITOR_MAILS names its report):
# With MODE "large" the first picture is padded until both take 3 MiB: Attach then asks whether to send
# them anyway, and its Cancel sends nothing (no job, no mail sender, no mail).
#   album_mail_road.sh HUBVANE DEVHOST POSTREL WORK DATA [MODE]
# The headless application against a device host takes two stills; a click on the first thumbnail and
# Select all pick both, and butn_Email opens the attach-to-e-mail dialog (DATA/album_mail_dialog.png: the
# address book sorted, "1/2"); Next gives "2/2"; an address, the subject "Ferien in Zürich" and Attach
# start the mail sender, whose Simple MAPI draft goes to the test's mail program (KV_MAPI_OPENER): it
# submits the draft with smtplib. Python's email parser then finds the recipient, the subject and both
# pictures (names and SHA-256); the next dialog has the address preselected, and its Escape writes no job
# and starts no mail sender.
set -u
HUBVANE=$1 DEVHOST=$2 POSTREL=$3 WORK=$4 DATA=$5 MODE=${6:-mail}
HERE=$(cd "$(dirname "$0")" && pwd)
HARNESS=$HERE/../../shell/tests/with_device_host.sh
PY=/usr/bin/python3
W='"Orvane Hubvane'
[ -n "${KV_MONITOR_MAILS:-}" ] || { echo "FAIL: no SMTP peer (run through monitor_road_ns.py)"; exit 1; }
mkdir -p "$(dirname "$WORK")" || exit 1
SCENE=$WORK.scene.png
SCRIPT=$WORK.script
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480 -frames:v 1 -y "$SCENE" || { echo "FAIL: no scene"; exit 1; }

# The mail program the draft is opened with: it submits the draft as it stands, then says so with the mail
# job folders there are while the mail sender runs.
USER_DATA="$WORK/config/kovrid/Lumora/Orvane Hubvane/1.0"
OPENER=$WORK.opener.py
cat >"$OPENER" <<PY
#!/usr/bin/python3
import email, email.policy, os, smtplib, sys
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
del msg['X-Unsent']
with smtplib.SMTP('127.0.0.1', 25) as s:
    s.login('me', 'right-pw')
    s.send_message(msg, from_addr='cam@example.org')
jobs = '$USER_DATA/MailJobs'
open('$WORK.sent', 'w').write(''.join(j + '\\n' for j in sorted(os.listdir(jobs) if os.path.isdir(jobs) else [])))
PY
chmod 755 "$OPENER"
rm -f "$WORK.sent" "$WORK.starts"

MEDIA='@WORK@/state/files/c/Hubvane Album'
{
  echo 'waittrace "preview: first picture shown" 240000'
  for i in 1 2; do echo "click $W/@butn_image\""; echo "waitfile \"$MEDIA/Picture$i.jpg\" 240000"; done
  [ "$MODE" = large ] && echo "waitfile @WORK@/padded 60000"
  echo "click $W\" 228 414"; echo "click $W/@butn_menu\""; echo "click $W/@menuitem_SelectAll\""
  echo "click $W/@butn_Email\""; echo "snapshot $W\" @WORK@/dialog.png"
  echo "expect $W/@view_AttachNum\" \"1/2\""; echo "click $W/@butn_Next\""; echo "expect $W/@view_AttachNum\" \"2/2\""
  # The address from the list: the combo's arrow opens it (its text part is an edit); Carla's row is the
  # third below the combo (rows of the combo's height, 22), clear of the subject's edit, which covers the
  # second row of the open list.
  echo "click $W/@combo_EmailAddress\" 208 11"; echo "click $W/@combo_EmailAddress\" 100 77"
  echo "type $W/@edit_Subject\" \"Ferien in Zürich\""; echo "click $W/@butn_Attach\""
  if [ "$MODE" = large ]; then
    echo "expect $W/@text_Msg\" \"The selected files take 3.0 MB, more than 2 MB. Send them anyway?\""
    echo "click $W/@butn_Cancel\""; echo 'wait 1000'; echo quit
  fi
  echo "waitfile \"$WORK.sent\" 240000"
  echo "click $W/@butn_Email\""; echo "expect $W/@combo_EmailAddress\" \"carla@example.it\""; echo 'key ESC'
  echo 'wait 1000'; echo quit
} >"$SCRIPT"
# Large: once the second picture is there, the first is padded with zeros after its end to 3 MiB for both.
HOOK=()
[ "$MODE" = large ] && HOOK=(--hook 'dir="$WORK/state/files/c/Hubvane Album"
    wait_for_file "$dir/Picture2.jpg" 240 &&
    truncate -s $((3 * 1048576 - $(stat -c %s "$dir/Picture2.jpg"))) "$dir/Picture1.jpg" && touch "$WORK/padded"')
# The address book (the user's Contacts.vcf) and the mail sender beside the program.
"$HARNESS" "${HOOK[@]}" --source "$SCENE" --env "KV_MAPI_OPENER=$OPENER" --env "KV_MAPI_DRAFTS_DIR=@WORK@/drafts" --setup '
    mkdir -p "$XDG_CONFIG_HOME/kovrid/Address Book" &&
    printf "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla\r\nEMAIL:carla@example.it\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bert\r\nEMAIL:Bert@example.de\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEMAIL:anna@example.ch\r\nEND:VCARD\r\n" \
      >"$XDG_CONFIG_HOME/kovrid/Address Book/Contacts.vcf" &&
    printf "#!/bin/sh\necho \"\$*\" >>\"%s\"\nexec \"%s\" \"\$@\"\n" "'"$WORK.starts"'" "'"$POSTREL"'" >"$PROGRAM_DIR/Postrel.exe" && chmod 755 "$PROGRAM_DIR/Postrel.exe"' \
  "$HUBVANE" "$DEVHOST" "$WORK" "$SCRIPT" || { echo "FAIL: the run"; tail -20 "$WORK/app.err"; exit 1; }

if [ "$MODE" = large ]; then
  sleep 1  # a mail would be reported after the peer's answer
  [ ! -e "$WORK.starts" ] || { echo "FAIL: the mail sender was started after Cancel"; exit 1; }
  [ -z "$(ls "$USER_DATA/MailJobs" 2>/dev/null)" ] || { echo "FAIL: a mail job was written after Cancel"; exit 1; }
  ! grep -q '"mail_from"' "$KV_MONITOR_MAILS" || { echo "FAIL: a mail reached the peer after Cancel"; exit 1; }
  echo "album mail road checked"
  exit 0
fi
[ -f "$WORK.sent" ] || { echo "FAIL: the mail program was not started"; exit 1; }
sleep 1  # the peer's report line follows its answer
# The second dialog's Escape: no job folder that was not there while the first mail was sent, and no
# second start of the mail sender.
for j in $(ls "$USER_DATA/MailJobs" 2>/dev/null); do
  grep -qxF "$j" "$WORK.sent" || { echo "FAIL: mail job $j written after the mail (the second dialog's Escape)"; exit 1; }
done
starts=$(wc -l <"$WORK.starts")
[ "$starts" -eq 1 ] || { echo "FAIL: the mail sender started $starts times"; exit 1; }
"$PY" - "$KV_MONITOR_MAILS" "$WORK/state/files/c/Hubvane Album" "$USER_DATA/OHubvane.ini" <<'PY' || exit 1
import configparser, hashlib, json, os, sys
mails = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8') if l.startswith('{"mail_from"')]
if len(mails) != 1:
    print('FAIL: %d mails reached the peer' % len(mails)); sys.exit(1)
m = mails[0]
want = {'Picture%d.jpg' % i: hashlib.sha256(open(os.path.join(sys.argv[2], 'Picture%d.jpg' % i), 'rb').read()).hexdigest()
        for i in (1, 2)}
got = {p['filename']: p['sha256'] for p in m['parts'] if p['filename']}
print('to', m['to'], 'subject', m['subject'], 'attachments', sorted(got))
if m['rcpt_tos'] != ['carla@example.it'] or 'carla@example.it' not in m['to']:
    print('FAIL: the recipient'); sys.exit(1)
if m['subject'] != 'Ferien in Zürich':
    print('FAIL: the subject'); sys.exit(1)
if got != want:
    print('FAIL: the attachments are not the two pictures'); sys.exit(1)
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[3], encoding='utf-8-sig')
if c.get('MAIL', 'LastSend', fallback='') != 'carla@example.it':
    print('FAIL: [MAIL] LastSend'); sys.exit(1)
PY
"$PY" - "$WORK/dialog.png" "$DATA/album_mail_dialog.png" <<'PY' || { echo "FAIL: the dialog differs from its golden"; exit 1; }
import os, shutil, sys
from PIL import Image, ImageChops
if not os.path.exists(sys.argv[2]):
    shutil.copy(sys.argv[1], sys.argv[2]); print('golden', sys.argv[2], 'written')
a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')
sys.exit(0 if a.size == b.size and max(hi for _, hi in ImageChops.difference(a, b).getextrema()) <= 8 else 1)
PY
echo "album mail road checked"
