"""kvpix import, transform and resize against numpy: an RGBA file's alpha comes back as the mask
written as alpha, mirrors and quarter turns are exact, a resize has the scaled size."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

kvpix = sys.argv[1]
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1


def run(*args):
    return subprocess.run([kvpix, *args], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as d:
    y, x = np.mgrid[0:37, 0:53]
    rgba = np.stack([x * 5 % 256, y * 7 % 256, (x + y) % 256, (x * 3 + y) % 256], -1).astype(np.uint8)
    src = os.path.join(d, "in.png")
    Image.fromarray(rgba, "RGBA").save(src)
    out = os.path.join(d, "out.png")
    r = run("import", src, out)
    back = np.asarray(Image.open(out))
    check("import keeps the alpha as the mask", r.returncode == 0 and back.shape == rgba.shape and (back == rgba).all())
    rgb = os.path.join(d, "rgb.png")
    Image.fromarray(rgba[:, :, :3]).save(rgb)
    for args, model in ((["--mirror", "h"], rgba[:, ::-1, :3]), (["--mirror", "v"], rgba[::-1, :, :3]),
                        (["--matrix", "0,1,-1,0,0,0"], np.rot90(rgba[:, :, :3], -1))):
        r = run("transform", rgb, out, *args)
        got = np.asarray(Image.open(out).convert("RGB")) if r.returncode == 0 else None
        check("transform " + " ".join(args), got is not None and got.shape == model.shape and (got == model).all())
    r = run("transform", rgb, out, "--rotate", "30")
    im = Image.open(out) if r.returncode == 0 else None
    check("a rotation has its shape as alpha", im is not None and im.mode == "RGBA" and
          np.asarray(im)[..., 3].max() == 255 and np.asarray(im)[0, 0, 3] == 0)
    r = run("resize", rgb, out, "--ratio", "1/3", "--mode", "2")
    check("resize by 1/3", r.returncode == 0 and Image.open(out).size == (18, 13))
    check("bad arguments", run("transform", rgb, out).returncode == 2 and
          run("resize", rgb, out, "--ratio", "1/0").returncode == 2)
sys.exit(1 if failures else 0)
