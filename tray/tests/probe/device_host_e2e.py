#!/usr/bin/env python3
"""Dockel over the device host: with kvdevhost (private socket) and a running kvcapture --device, a
scripted double click opens the frame and moves the brightness slider; the captured picture brightens.
The pages come from the shared registry that regsvr32 writes in its own process.
Usage: device_host_e2e.py KVDEVHOST KVCAPTURE REGSVR32 OPLIX DOCKEL DATA_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

GUARD = 120  # seconds; a hang guard only


def wait_for(pred, what):
    end = time.monotonic() + GUARD
    while not pred():
        if time.monotonic() > end:
            raise SystemExit("FAIL: no " + what)
        time.sleep(0.01)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def frames(path, width, height):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return []
    eol = data.find(b"\n")
    if eol < 0:
        return []
    size = width * height * 3 // 2
    out, at = [], eol + 1
    while at + 6 + size <= len(data):
        out.append(data[at + 6:at + 6 + width * height])
        at += 6 + size
    return out


def mean(luma):
    return sum(luma) / len(luma)


def main():
    devhost, capture, regsvr32, oplix, dockel, data = sys.argv[1:7]
    work = tempfile.mkdtemp(prefix="dockel_e2e.")
    env = dict(os.environ, KV_DEVICE_SOCKET=os.path.join(work, "host.socket"),
               KV_STATE_DIR=os.path.join(work, "state"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    procs = []
    try:
        def spawn(args, log):
            p = subprocess.Popen(args, env=env, stdout=open(os.path.join(work, log), "w"),
                                 stderr=subprocess.STDOUT)
            procs.append(p)
            return p

        spawn([devhost, "--socket", env["KV_DEVICE_SOCKET"]], "host.log")
        wait_for(lambda: "serving the camera" in read(os.path.join(work, "host.log")), "device host")
        part = os.path.join(work, "clip.y4m.part")
        spawn([capture, "--device", "--frames", "1000000", "--size", "160x120", "--format", "i420",
               "--output", os.path.join(work, "clip.y4m")], "capture.log")
        wait_for(lambda: len(frames(part, 160, 120)) >= 5, "frames before")
        # The installation: the page server's classes, the proxy's plug-in and the pages.
        if subprocess.run([regsvr32, "/s", oplix], env=env, timeout=GUARD).returncode != 0:
            raise SystemExit("FAIL: regsvr32 " + oplix)
        before = frames(part, 160, 120)
        set_at, luma_before = len(before), mean(before[-1])
        run = subprocess.run([dockel, "--camera", "Kovrid Camera", "--double-click", "--headless",
                              "--script", os.path.join(data, "brightness.script")],
                             env=env, timeout=GUARD, capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit("FAIL: Dockel status %d: %s" % (run.returncode, run.stderr))
        wait_for(lambda: len(frames(part, 160, 120)) >= set_at + 10, "frames after")
        luma_after = mean(frames(part, 160, 120)[-1])
        if luma_after <= luma_before + 5:
            raise SystemExit("FAIL: luma %.1f -> %.1f; Dockel said: %s%s"
                             % (luma_before, luma_after, run.stdout, run.stderr))
        print("ok: luma %.1f -> %.1f" % (luma_before, luma_after))
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=GUARD)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
