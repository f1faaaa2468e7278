#!/usr/bin/env python3
"""Makes the operation tests' inputs once: a 160x120 crop of the tree's coffee photograph in colour,
grey, palette, 16-bit grey and 48-bit colour forms (Pillow and OpenCV, not our code)."""
import os
import sys

import cv2
import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", "..", ".."))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data")
os.makedirs(out, exist_ok=True)
src = Image.open(os.path.join(root, "driver", "interp", "tests", "data", "coffee_648x488.jpg")).convert("RGB")
crop = src.crop((240, 180, 400, 300))
crop.save(os.path.join(out, "coffee24.png"))
crop.convert("L").save(os.path.join(out, "coffee8.png"))
crop.quantize(colors=64, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(os.path.join(out, "coffee_pal.png"))
rgb = np.asarray(crop).astype(np.uint16)
# 16-bit samples whose low bytes differ from their high bytes.
wide = rgb * 257 ^ (np.arange(rgb.size, dtype=np.uint16).reshape(rgb.shape) * 37 & 0xFF)
cv2.imwrite(os.path.join(out, "coffee48.png"), wide[:, :, ::-1].copy())
grey = np.asarray(crop.convert("L")).astype(np.uint16) * 257 ^ (np.arange(160 * 120, dtype=np.uint16).reshape(120, 160) * 11 & 0xFF)
cv2.imwrite(os.path.join(out, "coffee16.png"), grey)
