#!/usr/bin/python3
# Runs inside a private network namespace (unshare -rn): brings loopback up, starts the SMTP test peer
# on 127.0.0.1:25 (mailsender's smtp_peer.py, user "me" with the password "right-pw", or the login given), runs the
# monitor road's SMTP test with KV_MONITOR_MAILS naming the file the peer's report lines are appended
# to, and exits with the test's code.
# Arguments: [--login user password] peer_script test_binary [test arguments...]
import os, subprocess, sys, tempfile, threading

login = ["me", "right-pw"]
if sys.argv[1] == "--login":
    login = sys.argv[2:4]
    del sys.argv[1:4]
peer_script, test = sys.argv[1], sys.argv[2:]
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
peer = subprocess.Popen(["/usr/bin/python3", peer_script, "--port", "25"] + login,
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
first = peer.stdout.readline().strip()
if first != "PORT 25":
    print("the SMTP peer did not start: " + first)
    sys.exit(1)
folder = tempfile.mkdtemp(prefix="kv-monitor-mails-")
mails = os.path.join(folder, "mails.jsonl")
open(mails, "w").close()


def copy_reports():
    for line in peer.stdout:
        with open(mails, "a", encoding="utf-8") as out:
            out.write(line)


reader = threading.Thread(target=copy_reports, daemon=True)
reader.start()
env = dict(os.environ, KV_MONITOR_SMTP="1", KV_MONITOR_MAILS=mails)
code = subprocess.run(test, env=env).returncode
peer.stdin.close()
peer.wait(timeout=60)
reader.join(timeout=10)
with open(mails, encoding="utf-8") as f:
    sys.stdout.write(f.read())
os.remove(mails)
os.rmdir(folder)
sys.exit(code)
