#!/usr/bin/python3
"""Measures a printed page rendered by pdftoppm: the box of its non-white pixels, the white rows inside
the box, and the PSNR of the box against Pillow's resize of the source picture to the box's size.
usage: printed_page.py PAGE.png SOURCE"""
import sys

import numpy as np
from PIL import Image

page = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(np.float64)
ink = (page < 250).any(axis=2)
ys, xs = np.nonzero(ink)
if len(xs) == 0:
    print("box none")
    sys.exit(0)
x0, x1, y0, y1 = xs.min(), xs.max() + 1, ys.min(), ys.max() + 1
inside = page[y0:y1, x0:x1]
gaps = int((inside >= 250).all(axis=2).all(axis=1).sum())
source = Image.open(sys.argv[2]).convert("RGB").resize((int(x1 - x0), int(y1 - y0)), Image.BICUBIC)
ref = np.asarray(source).astype(np.float64)
# The box's edge pixels are partly covered: the PSNR is taken inside them.
mse = ((inside[1:-1, 1:-1] - ref[1:-1, 1:-1]) ** 2).mean()
psnr = 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
print(f"box {x0} {y0} {x1 - x0} {y1 - y0} gaps {gaps} psnr {psnr:.2f}")
