# Hostile invocations of kvcapture: each must end on its own (a time-out guards against hangs) with a
# clear message and a non-zero exit status, without a sanitizer report, without a file under the final
# name or a partial file left behind, and without leaving the kernel's temporary state folder.
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

TIMEOUT = 120  # seconds a case may take before it counts as a hang
W, H = 160, 120
FRAME = W * H * 3 // 2
HEADER = b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n" % (W, H)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_fixtures(d):
    os.makedirs(os.path.join(d, "x.png"))
    os.makedirs(os.path.join(d, "dir.y4m"))
    os.makedirs(os.path.join(d, "outdir"))
    for name in ("pipe.y4m", "pipe.png", "out_fifo.y4m", "taken.y4m.part"):
        os.mkfifo(os.path.join(d, name))
    write(os.path.join(d, "header_only.y4m"), HEADER)
    write(os.path.join(d, "first_cut.y4m"), HEADER + b"FRAME\n" + bytes(FRAME // 2))
    frame = b"FRAME\n" + bytes([90]) * FRAME
    write(os.path.join(d, "later_cut.y4m"), HEADER + frame * 2 + b"FRAME\n" + bytes(100))
    # A sparse file past the picture limit: refused before a byte is read.
    with open(os.path.join(d, "huge.png"), "wb") as f:
        f.truncate((256 << 20) + 1)


def cases(d):
    j = lambda name: os.path.join(d, name)
    out = j("out.y4m")
    base = ["--frames", "3", "--size", "%dx%d" % (W, H)]
    # (name, arguments, expected message, output path checked for absence)
    table = [
        ("source directory named like a picture", ["--source", j("x.png")], r"x\.png is a directory", out),
        ("source directory named like a clip", ["--source", j("dir.y4m")], r"dir\.y4m is a directory", out),
        ("source FIFO clip", ["--source", j("pipe.y4m")], r"pipe\.y4m is a FIFO", out),
        ("source FIFO picture", ["--source", j("pipe.png")], r"pipe\.png is a FIFO", out),
        ("source device", ["--source", "/dev/zero"], r"/dev/zero is a device", out),
        ("source missing", ["--source", j("none.png")], r"none\.png: No such file", out),
        ("picture above the size limit", ["--source", j("huge.png")], r"larger than the 256 MB", out),
        ("clip with only a header", ["--source", j("header_only.y4m")], r"has no complete frame", out),
        ("clip whose first frame is cut", ["--source", j("first_cut.y4m")], r"has no complete frame", out),
        ("clip whose third frame is cut", ["--frames", "10", "--source", j("later_cut.y4m")],
         r"frame 3 of the clip could not be read: cut short", out),
        ("output directory", ["--output", j("outdir")], r"outdir is a directory", None),
        ("output FIFO", ["--output", j("out_fifo.y4m")], r"out_fifo\.y4m is a FIFO", None),
        ("output device", ["--output", "/dev/null"], r"/dev/null is a device", None),
        ("partial file name taken by a FIFO", ["--output", j("taken.y4m")], r"taken\.y4m\.part exists and is a FIFO",
         j("taken.y4m")),
        ("float beyond float range", ["--set", "zoom=2", "--set", "zoom-factor=1e39"],
         r"refused zoom-factor: outside the range of a float", out),
        ("negative float beyond float range", ["--set", "pan-y=-1e39"], r"refused pan-y", out),
        ("huge pan", ["--set", "zoom=2", "--set", "pan-x=1e30"], r"refused pan-x", out),
        ("infinite float", ["--set", "zoom-factor=inf"], r"--set takes NAME=VALUE with a number", out),
        ("not a number", ["--set", "pan-x=nan"], r"--set takes NAME=VALUE with a number", out),
        ("whole number beyond LONG", ["--set", "brightness=1e300"], r"brightness takes a whole number", out),
        ("control above its range", ["--set", "brightness=128"], r"refused brightness=128", out),
        ("control below its range", ["--set", "brightness=-1"], r"refused brightness=-1", out),
        ("zoom mode out of range", ["--set", "zoom=3"], r"refused zoom=3", out),
        ("no frames", ["--frames", "0"], r"--frames takes a number from 1 to 1000000", out),
        ("too many frames", ["--frames", "1000001"], r"--frames takes a number from 1 to 1000000", out),
        ("rate the camera has not", ["--fps", "7"], r"the camera serves 5, 10, 15", out),
        ("rate zero", ["--fps", "0"], r"the camera serves 5, 10, 15", out),
        ("size zero", ["--size", "0x0"], r"--size takes WxH", out),
        ("size overflowing int", ["--size", "99999999999x1"], r"--size takes WxH", out),
        ("size with a tail", ["--size", "160x120x"], r"--size takes WxH", out),
        ("size the pin has not", ["--size", "800x600"], r"the pin offers no 800x600 format", out),
        ("packet errors negative", ["--packet-errors", "-1"], r"--packet-errors takes a count", out),
        ("unplug negative", ["--unplug-after", "-1"], r"--unplug-after takes a frame count", out),
        ("unplug before the first frame", ["--unplug-after", "0"], r"unplugged during the capture", out),
        ("missing value", ["--output"], r"missing value", out),
    ]
    for name, args, expect, final in table:
        full = base + args
        if "--output" not in args:
            full += ["--output", out]
        yield name, full, expect, final


def leftover_state(tmp):
    return [n for n in os.listdir(tmp) if n.startswith("kv-kernel-")]


def run_case(kvcapture, tmp, name, args, expect, final):
    env = dict(os.environ, TMPDIR=tmp)
    try:
        p = subprocess.run([kvcapture] + args, capture_output=True, text=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return ["hangs (no end within %d s)" % TIMEOUT]
    text = p.stdout + p.stderr
    problems = []
    if p.returncode <= 0:
        problems.append("exit status %d" % p.returncode)
    if re.search(r"Sanitizer|runtime error|terminate called", text):
        problems.append("sanitizer report or uncaught exception")
    if not re.search(expect, text):
        problems.append("no message matching '%s'" % expect)
    if final is not None:
        if os.path.lexists(final):
            problems.append("%s exists" % final)
        if os.path.lexists(final + ".part") and not name.startswith("partial file name taken"):
            problems.append("%s.part left behind" % final)
    if leftover_state(tmp):
        problems.append("temporary state folder left: %s" % leftover_state(tmp))
    if problems:
        problems.append("output:\n" + text)
    return problems


def run_interrupt(kvcapture, d, tmp):
    out = os.path.join(d, "interrupted.y4m")
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.Popen([kvcapture, "--realtime", "--frames", "100000", "--size", "160x120", "--output", out],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(out + ".part") and p.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    problems = []
    if not os.path.exists(out + ".part"):
        problems.append("the capture never started")
    p.send_signal(signal.SIGINT)
    try:
        text, _ = p.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        p.kill()
        text, _ = p.communicate()
        problems.append("does not end after Ctrl-C")
    if p.returncode != 130:
        problems.append("exit status %d after Ctrl-C" % p.returncode)
    if not re.search(r"interrupted", text or ""):
        problems.append("no message")
    if re.search(r"Sanitizer|runtime error", text or ""):
        problems.append("sanitizer report")
    for path in (out, out + ".part"):
        if os.path.lexists(path):
            problems.append("%s left behind" % path)
    if leftover_state(tmp):
        problems.append("temporary state folder left: %s" % leftover_state(tmp))
    if problems:
        problems.append("output:\n" + (text or ""))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kvcapture", required=True)
    ap.add_argument("--workdir", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.workdir, ignore_errors=True)
    os.makedirs(a.workdir)
    make_fixtures(a.workdir)
    failures = 0
    count = 0
    for name, args, expect, final in cases(a.workdir):
        count += 1
        tmp = os.path.join(a.workdir, "tmp-%d" % count)
        os.makedirs(tmp)
        problems = run_case(a.kvcapture, tmp, name, args, expect, final)
        print("%s: %s" % ("FAIL" if problems else "ok", name))
        for line in problems:
            print("    " + line)
        failures += 1 if problems else 0
    tmp = os.path.join(a.workdir, "tmp-interrupt")
    os.makedirs(tmp)
    problems = run_interrupt(a.kvcapture, a.workdir, tmp)
    print("%s: Ctrl-C during a capture" % ("FAIL" if problems else "ok"))
    for line in problems:
        print("    " + line)
    failures += 1 if problems else 0
    print("%d of %d hostile invocations handled" % (count + 1 - failures, count + 1))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
