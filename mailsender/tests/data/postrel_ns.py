#!/usr/bin/python3
# Runs inside a private network namespace (unshare -rn): brings loopback up, starts the aiosmtpd
# test peer on 127.0.0.1:25, runs Postrel with the job and prints one JSON line: Postrel's exit
# code, its debugger output and what the peer reported.
# Arguments: postrel job [user password]
import json, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
postrel, job = sys.argv[1], sys.argv[2]
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
peer = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "smtp_peer.py"), "--port", "25"] + sys.argv[3:],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
first = peer.stdout.readline().strip()
if first != "PORT 25":
    print(json.dumps({"error": "peer did not start: " + first}))
    sys.exit(1)
env = dict(os.environ, KV_TRACE="1")
run = subprocess.run([postrel, job], env=env, capture_output=True, text=True, encoding="utf-8", errors="replace",
                     timeout=600)
peer.stdin.close()
reports = [json.loads(line) for line in peer.stdout.read().splitlines() if line.strip()]
peer.wait(timeout=60)
print(json.dumps({"exit": run.returncode, "trace": run.stderr, "reports": reports}, ensure_ascii=False))
