#!/usr/bin/env python3
"""The artistic effects through `kvpix op`: the light marker against scipy's maximum filter over its
window (x - c/2 .. x - c/2 + c, zero beyond the layer), and each random effect twice in fresh
processes (the generator starts from the same state). Usage: effect_oracles.py KVPIX"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy import ndimage

KVPIX = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (" " + str(detail) if detail and not ok else ""))
    if not ok:
        failures.append(name)


def run(name, src, out, *args):
    r = subprocess.run([KVPIX, "op", name, *args, src, out], capture_output=True, text=True)
    return r.returncode == 0, r.stdout.strip()


with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "out.png")
    for label, file in (("rgb24", "coffee24.png"), ("grey8", "coffee8.png")):
        src = os.path.join(DATA, file)
        a = np.asarray(Image.open(src))
        for c in (2, 3, 4, 7, 32):
            ok, _ = run("pxtLightMarker", src, out, f"width={c}")
            got = np.asarray(Image.open(out))
            # scipy's window of n = c + 1 starts at x - n // 2 + origin's shift; ours at x - c // 2.
            size = (c + 1, c + 1) + ((1,) if a.ndim == 3 else ())
            shift = (c + 1) // 2 - c // 2
            origin = (-shift, -shift) + ((0,) if a.ndim == 3 else ())
            want = ndimage.maximum_filter(a, size=size, origin=origin, mode="constant", cval=0)
            check(f"pxtLightMarker width {c} {label} = scipy maximum_filter", ok and np.array_equal(got, want))
        for name in ("pxt3DGrid", "pxtImpressionistic", "pxtPointillism"):
            ok1, first = run(name, src, out)
            ok2, second = run(name, src, out)
            check(f"{name} {label} twice from a fresh generator", ok1 and ok2 and first == second)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all effect oracles agree")
