#!/usr/bin/env python3
"""Runs every catalogue row with its defaults through `kvpix op` on the five forms of the coffee crop
(the picture rows also on a three-layer LVF at 24 and 48 bits), with the SSE2 kernels and with their
scalar twins, and compares the printed out-code, rectangle and CRC (pixels, mask, rectangle) with
golden_ops.txt; the clock that seeds the wet brush reads a fixed second. Usage: golden.py KVPIX [--update]"""
import os
import subprocess
import sys

KVPIX = sys.argv[1]
UPDATE = "--update" in sys.argv
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden_ops.txt")
FORMS = [("rgb24", "coffee24.png", []), ("grey8", "coffee8.png", []),
         ("palette8", "coffee_pal.png", ["--keep-palette"]), ("grey16", "coffee16.png", []),
         ("rgb48", "coffee48.png", [])]
LAYERED = [("lvf24", "layers.lvf", ["--bits", "24"]), ("lvf48", "layers.lvf", ["--bits", "48"])]


def rows():
    out = subprocess.run([KVPIX, "ops"], capture_output=True, text=True, check=True).stdout
    return [line.split()[:2] for line in out.splitlines() if line and not line.startswith(" ")]


SCRATCH = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"golden-{os.getpid()}.png")
lines = []
for name, shape in rows():
    for form, file, extra in FORMS + (LAYERED if shape == "picture" else []):
        seen = set()
        for twins in ("0", "1"):
            # The operations the clock seeds read one fixed second.
            env = dict(os.environ, KV_PIX_SCALAR=twins, KV_PIX_CLOCK_SECONDS="1700000000")
            r = subprocess.run([KVPIX, "op", name, *extra, os.path.join(HERE, "data", file), SCRATCH],
                               capture_output=True, text=True, env=env)
            seen.add(r.stdout.strip() + f" exit={r.returncode}")
        if len(seen) != 1:
            print(f"FAIL {name} {form}: SIMD and twins differ: {sorted(seen)}")
            sys.exit(1)
        lines.append(f"{name} {form} {seen.pop()}")
try:
    os.remove(SCRATCH)
except OSError:
    pass

text = "\n".join(lines) + "\n"
if UPDATE:
    with open(GOLDEN, "w") as f:
        f.write(text)
    print(f"wrote {GOLDEN}")
    sys.exit(0)
with open(GOLDEN) as f:
    want = f.read()
if want != text:
    got, exp = text.splitlines(), want.splitlines()
    for g in got:
        if g not in exp:
            print("FAIL now:", g)
    for e in exp:
        if e not in got:
            print("FAIL was:", e)
    sys.exit(1)
print(f"{len(lines)} golden rows agree")
