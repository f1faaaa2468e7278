#!/usr/bin/python3
"""Checks FlashPix files as other readers see them. For each NAME.txt ("width height planes quality")
in DIR: Pillow opens and loads NAME.fpx; its pixels against NAME.src (PSNR bound by quality) and
against NAME.ours, our reader's decode (within 1); olefile and `gsf list` show the storages.

usage: check_pillow.py DIR
"""
import glob
import math
import os
import shutil
import subprocess
import sys

import numpy as np
import olefile
from PIL import Image

IMAGE_CLSID = "56616700-C154-11CE-8553-00AA00A1F95B"


def planar(path, w, h, n):
    a = np.fromfile(path, dtype=np.uint8)
    assert a.size == w * h * n, (path, a.size)
    return np.stack([a[c * w * h:(c + 1) * w * h].reshape(h, w) for c in range(n)], axis=-1)


def levels(w, h):
    n = 1
    while max(w, h) > 64:
        w, h = (w + 1) // 2, (h + 1) // 2
        n += 1
    return n


def check(d, name):
    w, h, n, q = (int(v) for v in open(os.path.join(d, name + ".txt")).read().split())
    path = os.path.join(d, name + ".fpx")
    im = Image.open(path)
    im.load()
    assert im.size == (w, h), (name, im.size)
    got = np.asarray(im.convert("L" if n == 1 else "RGB")).reshape(h, w, n).astype(np.int32)
    src = planar(os.path.join(d, name + ".src"), w, h, n).astype(np.int32)
    ours = planar(os.path.join(d, name + ".ours"), w, h, n).astype(np.int32)
    mse = float(np.mean((got - src) ** 2))
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    bound = 45 if q >= 100 else 38
    assert psnr >= bound, (name, psnr)
    diff = int(np.abs(got - ours).max())
    assert diff <= 1, (name, "ours vs Pillow", diff)

    ole = olefile.OleFileIO(path)
    assert ole.root.clsid == IMAGE_CLSID, ole.root.clsid
    entries = {"/".join(e) for e in ole.listdir(streams=True, storages=True)}
    want = {"Data Object Store 000001", "Data Object Store 000001/\x05Image Contents"}
    count = levels(w, h)
    for r in range(count):
        base = "Data Object Store 000001/Resolution %04d" % r
        want |= {base, base + "/Subimage 0000 Header", base + "/Subimage 0000 Data"}
    assert entries == want, (name, sorted(entries ^ want))
    props = ole.getproperties(["Data Object Store 000001", "\x05Image Contents"])
    assert props[0x01000000] == count and props[0x01000002] == w and props[0x01000003] == h, name
    ole.close()

    if shutil.which("gsf"):
        out = subprocess.run(["gsf", "list", path], capture_output=True, text=True, check=True).stdout
        for r in range(count):
            assert "Resolution %04d/Subimage 0000 Data" % r in out, (name, out)
    print("%s: psnr %.1f, ours within %d" % (name, psnr, diff))


def main():
    d = sys.argv[1]
    names = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(d, "*.txt")))
    assert names, "no files"
    for name in names:
        check(d, name)


if __name__ == "__main__":
    main()
