"""kvpix view against golden PNGs and numpy: the checkerboard beyond the picture, the outline's dash
phases, the one-off render equal to the cached draw, bad arguments."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

kvpix = sys.argv[1]
data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
script = os.path.join(data, "view.pix")
selection = os.path.join(data, "view", "selection.png")
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1


def view(out, *args):
    r = subprocess.run([kvpix, "view", script, out, *args], capture_output=True, text=True)
    return np.asarray(Image.open(out).convert("RGB")).astype(int) if r.returncode == 0 else None


def golden(name):
    return np.asarray(Image.open(os.path.join(data, "view", name)).convert("RGB")).astype(int)


with tempfile.TemporaryDirectory() as d:
    out = os.path.join(d, "out.png")
    got = view(out, "--size", "96x64", "--origin", "-16,-8")
    check("checkerboard golden", got is not None and (got == golden("checker.png")).all())
    # Beyond the picture: squares of 8 in picture coordinates, white and columns of 198 / 206.
    y, x = np.mgrid[0:64, 0:96]
    py, px = y - 8, x - 16
    band = (py // 8) % 2
    grey = np.where(px % 2 == 0, 198, 206)
    model = np.where(((px % 16) < 8) == (band == 0), 255, grey)
    outside = (px < 0) | (py < 0) | (px >= 64) | (py >= 48)
    check("checkerboard model", got is not None and (got[outside] == model[outside][:, None]).all())
    for mode in (0, 1):
        for phase in (0, 5):
            got = view(out, "--size", "64x48", "--selection", selection, "--outline-mode", str(mode),
                       "--phase", str(phase))
            check(f"outline mode {mode} phase {phase} golden",
                  got is not None and (got == golden(f"outline-m{mode}-p{phase}.png")).all())
    # The top side of the outline (y 12, x 10..41; the selection layer covers the picture, so its block
    # starts 2 pixels before the view, at (-2, -2)): black for
    # (p + bx + by) mod 8 in 0..2, white in 3..6, the picture's colour at 7.
    plain = view(out, "--size", "64x48")
    for phase in (0, 3):
        got = view(out, "--size", "64x48", "--selection", selection, "--outline-mode", "1", "--phase", str(phase))
        ok = got is not None
        for xx in range(10, 42):
            k = (phase + (xx + 2) + (12 + 2)) % 8
            want = [0, 0, 0] if k <= 2 else [255, 255, 255] if k <= 6 else list(plain[12, xx])
            ok = ok and list(got[12, xx]) == want
        check(f"dashes of phase {phase}", ok)
    cached = view(out, "--size", "64x48")
    oneoff = view(os.path.join(d, "b.png"), "--size", "64x48", "--no-cache")
    check("one-off render equals the cache at 1:1", cached is not None and oneoff is not None and
          (cached == oneoff).all())
    bad = [["--size", "0x4"], ["--size", "8x8", "--zoom", "1/0"], ["--size", "8x8", "--phase", "9"], []]
    check("bad arguments", all(subprocess.run([kvpix, "view", script, out, *a], capture_output=True).returncode == 2
                               for a in bad))
sys.exit(1 if failures else 0)
