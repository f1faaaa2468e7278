# Fixture files made by Pillow and ImageMagick, with what our reader must deliver for each:
# <name>.<ext>, <name>.expect (every plane, rows top first) and a line of cases.txt:
# name file model bits planes width height.
import io
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
cases = []
rng = np.random.default_rng(7)
W, H = 67, 45


def gradient(channels, w=W, h=H):
    y, x = np.mgrid[0:h, 0:w]
    planes = [(x * 3 + y * 5 + 40 * c + rng.integers(0, 9, (h, w))) % 256 for c in range(channels)]
    return np.stack(planes, axis=-1).astype(np.uint8)


def add(name, ext, model, bits, planes, expect, w=W, h=H):
    with open(f"{out}/{name}.expect", "wb") as f:
        for p in planes_of(expect):
            f.write(np.ascontiguousarray(p).tobytes())
    cases.append(f"{name} {name}.{ext} {model} {bits} {len(planes_of(expect))} {w} {h}")


def planes_of(expect):
    return expect if isinstance(expect, list) else [expect]


def magick(args):
    subprocess.run(["/usr/bin/convert", *args], check=True)


# ---- PNG ----
rgb = gradient(3)
rgba = gradient(4)
Image.fromarray(rgb).save(f"{out}/png_rgb.png")
add("png_rgb", "png", 2, 24, 1, rgb[:, :, ::-1])
Image.fromarray(rgba, "RGBA").save(f"{out}/png_rgba.png")
add("png_rgba", "png", 2, 32, 1, rgba[:, :, [2, 1, 0, 3]])
grey = gradient(1)[:, :, 0]
Image.fromarray(grey, "L").save(f"{out}/png_grey.png")
add("png_grey", "png", 16, 8, 1, grey)
la = gradient(2)
Image.fromarray(la, "LA").save(f"{out}/png_grey_alpha.png")
add("png_grey_alpha", "png", 16, 8, 2, [la[:, :, 0], la[:, :, 1]])
pal = Image.fromarray(rgb).quantize(200)
pal.info["transparency"] = 3
pal.save(f"{out}/png_palette_trns.png", transparency=3)
add("png_palette_trns", "png", 8, 8, 1, np.asarray(Image.open(f"{out}/png_palette_trns.png")))
Image.fromarray(rgb).save(f"{out}/png_rgb_interlaced_src.png")
magick([f"{out}/png_rgb_interlaced_src.png", "-interlace", "PNG", f"PNG24:{out}/png_rgb_interlaced.png"])
add("png_rgb_interlaced", "png", 2, 24, 1, np.asarray(Image.open(f"{out}/png_rgb_interlaced.png"))[:, :, ::-1])
# 16-bit: ImageMagick's raw samples are the reference.
magick(["-size", f"{W}x{H}", "gradient:#102030-#f0e0d0", "-depth", "16", f"PNG48:{out}/png_rgb16.png"])
raw = subprocess.run(["/usr/bin/convert", f"{out}/png_rgb16.png", "-depth", "16", "-endian", "LSB", "rgb:-"],
                     check=True, capture_output=True).stdout
rgb16 = np.frombuffer(raw, "<u2").reshape(H, W, 3)
add("png_rgb16", "png", 2, 48, 1, rgb16[:, :, ::-1])
g16 = ((np.mgrid[0:H, 0:W][1] * 977 + np.mgrid[0:H, 0:W][0] * 31) % 65536).astype(np.uint16)
Image.fromarray(g16, "I;16").save(f"{out}/png_grey16.png")
raw = subprocess.run(["/usr/bin/convert", f"{out}/png_grey16.png", "-depth", "16", "-endian", "LSB", "gray:-"],
                     check=True, capture_output=True).stdout
add("png_grey16", "png", 16, 16, 1, np.frombuffer(raw, "<u2").reshape(H, W))
magick(["-size", f"{W}x{H}", "gradient:#10203080-#f0e0d0ff", "-depth", "16", f"PNG64:{out}/png_rgba16.png"])
raw = subprocess.run(["/usr/bin/convert", f"{out}/png_rgba16.png", "-depth", "16", "-endian", "LSB", "rgba:-"],
                     check=True, capture_output=True).stdout
rgba16 = np.frombuffer(raw, "<u2").reshape(H, W, 4)
add("png_rgba16", "png", 1, 16, 4,
    [rgba16[:, :, 0], rgba16[:, :, 1], rgba16[:, :, 2], (rgba16[:, :, 3] >> 8).astype(np.uint8)])

# ---- JPEG: Pillow's decode of each (same libjpeg-turbo, default IDCT) ----
photo = Image.fromarray(gradient(3, 161, 97))


def jpeg(name, image, mode_expect, **save):
    image.save(f"{out}/{name}.jpg", **save)
    dec = Image.open(f"{out}/{name}.jpg")
    dec.load()
    a = np.asarray(dec)
    w, h = dec.size
    if dec.mode == "L":
        add(name, "jpg", 16, 8, 1, a, w, h)
    elif dec.mode == "CMYK":
        add(name, "jpg", 4, 8, 4, [255 - a[:, :, c] for c in range(4)], w, h)
    else:
        add(name, "jpg", 2, 24, 1, a[:, :, ::-1], w, h)


jpeg("jpeg_baseline", photo, "RGB", quality=90)
jpeg("jpeg_progressive", photo, "RGB", quality=80, progressive=True)
jpeg("jpeg_444", photo, "RGB", quality=95, subsampling=0)
jpeg("jpeg_420", photo, "RGB", quality=95, subsampling=2)
jpeg("jpeg_grey", photo.convert("L"), "L", quality=85)
jpeg("jpeg_cmyk", photo.convert("CMYK"), "CMYK", quality=90)
magick([f"{out}/jpeg_baseline.jpg", "-define", "jpeg:restart-interval=2", f"{out}/jpeg_restart.jpg"])
dec = Image.open(f"{out}/jpeg_restart.jpg")
add("jpeg_restart", "jpg", 2, 24, 1, np.asarray(dec)[:, :, ::-1], *dec.size)
# DCT-scaled decodes: Pillow's draft() for a box.
for box in [(40, 24), (80, 48)]:
    dec = Image.open(f"{out}/jpeg_baseline.jpg")
    dec.draft("RGB", box)
    dec.load()
    with open(f"{out}/jpeg_draft_{box[0]}x{box[1]}.expect", "wb") as f:
        f.write(np.ascontiguousarray(np.asarray(dec)[:, :, ::-1]).tobytes())
    cases.append(f"draft_{box[0]}x{box[1]} jpeg_baseline.jpg 2 24 1 {dec.size[0]} {dec.size[1]}")

# ---- BMP: rows come in the file's order, bottom first unless the file is top-down ----
def bmp(name, expect_top_first, model, bits, flip=True, palette_of=None):
    dec = Image.open(f"{out}/{name}.bmp")
    dec.load()
    a = np.asarray(dec) if palette_of is None else palette_of(dec)
    if dec.mode == "RGB":
        a = a[:, :, ::-1]
    elif dec.mode == "RGBA":
        a = a[:, :, [2, 1, 0, 3]]
    if flip:
        a = a[::-1]
    w, h = dec.size
    add(name, "bmp", model, bits, 1, np.ascontiguousarray(a), w, h)


small = Image.fromarray(gradient(3, 37, 23))
small.convert("1").save(f"{out}/bmp_1bit.bmp")
bmp("bmp_1bit", False, 8, 8, palette_of=lambda d: (np.asarray(d) > 0).astype(np.uint8))
small.quantize(200).save(f"{out}/bmp_8bit.bmp")
bmp("bmp_8bit", False, 8, 8)
small.save(f"{out}/bmp_24.bmp")
bmp("bmp_24", False, 2, 24)
small.quantize(16).save(f"{out}/bmp_4src.png")
magick([f"{out}/bmp_4src.png", "-type", "Palette", "-colors", "16", f"BMP3:{out}/bmp_4bit.bmp"])
small.quantize(100).save(f"{out}/bmp_8src.png")
magick([f"{out}/bmp_8src.png", "-type", "Palette", "-compress", "RLE", f"BMP3:{out}/bmp_rle8.bmp"])
# RLE4 by hand (neither tool writes it): runs of one index, rows bottom first.
idx = np.asarray(Image.open(f"{out}/bmp_4src.png"))[::-1]
pal = Image.open(f"{out}/bmp_4src.png").getpalette()[: 16 * 3]
pixels = bytearray()
for row in idx:
    x = 0
    while x < len(row):
        n = 1
        while x + n < len(row) and row[x + n] == row[x] and n < 255:
            n += 1
        pixels += bytes([n, (row[x] << 4) | row[x]])
        x += n
    pixels += b"\0\0"
pixels += b"\0\1"
header = bytearray(54)
header[0:2] = b"BM"
off = 54 + 64
header[2:6] = (off + len(pixels)).to_bytes(4, "little")
header[10:14] = off.to_bytes(4, "little")
header[14:18] = (40).to_bytes(4, "little")
header[18:22] = (37).to_bytes(4, "little")
header[22:26] = (23).to_bytes(4, "little")
header[26:28] = (1).to_bytes(2, "little")
header[28:30] = (4).to_bytes(2, "little")
header[30:34] = (2).to_bytes(4, "little")
header[46:50] = (16).to_bytes(4, "little")
table = b"".join(bytes([pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0]) for i in range(16))
open(f"{out}/bmp_rle4.bmp", "wb").write(bytes(header) + table + bytes(pixels))
for n in ("bmp_4bit", "bmp_rle4", "bmp_rle8"):
    bmp(n, False, 8, 8)
Image.fromarray(gradient(4, 37, 23), "RGBA").save(f"{out}/bmp_32src.png")
magick([f"{out}/bmp_32src.png", f"BMP:{out}/bmp_32alpha.bmp"])
bmp("bmp_32alpha", False, 2, 32)
# Top-down: the 24-bit file with its height negated and its rows turned over.
data = bytearray(open(f"{out}/bmp_24.bmp", "rb").read())
off, w, h = int.from_bytes(data[10:14], "little"), 37, 23
stride = (w * 3 + 3) // 4 * 4
rows = [data[off + y * stride: off + (y + 1) * stride] for y in range(h)]
data[off:] = b"".join(reversed(rows))
data[22:26] = (-h).to_bytes(4, "little", signed=True)
open(f"{out}/bmp_topdown.bmp", "wb").write(data)
bmp("bmp_topdown", True, 2, 24, flip=False)

# ---- GIF: the first image's indices ----
small.quantize(64).save(f"{out}/gif_interlaced.gif", interlace=True)
small.quantize(64).save(f"{out}/gif_transparent.gif", interlace=False, transparency=5)
for n in ("gif_interlaced", "gif_transparent"):
    add(n, "gif", 8, 8, 1, np.asarray(Image.open(f"{out}/{n}.gif")), 37, 23)

# ---- TIFF: Pillow's decode of each (ImageMagick's raw samples for 16-bit ones) ----
def tiff_expect(path, name, model, bits):
    dec = Image.open(path)
    dec.load()
    a = np.asarray(dec.convert("L") if dec.mode == "1" else dec)
    w, h = dec.size
    if dec.mode == "RGB" and bits == 24:
        add(name, "tif", 1, 24, 1, a, w, h)
    elif dec.mode == "RGB":
        add(name, "tif", 1, 8, 3, [a[:, :, c] for c in range(3)], w, h)
    elif dec.mode == "RGBA" and bits == 32:
        add(name, "tif", 1, 32, 1, a, w, h)
    elif dec.mode == "RGBA":
        add(name, "tif", 1, 8, 4, [a[:, :, c] for c in range(4)], w, h)
    elif dec.mode == "CMYK":
        add(name, "tif", 4, 8, 4, [255 - a[:, :, c] for c in range(4)], w, h)
    elif dec.mode == "P":
        add(name, "tif", 8, 8, 1, a, w, h)
    else:
        add(name, "tif", 16, 8, 1, a, w, h)


def magick_raw(path, kind, channels):
    raw = subprocess.run(["/usr/bin/convert", path, "-depth", "16", "-endian", "LSB", f"{kind}:-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, "<u2").reshape(H, W, channels) if channels > 1 else np.frombuffer(raw, "<u2").reshape(H, W)


Image.fromarray(rgb).save(f"{out}/tiff_none.tif")
tiff_expect(f"{out}/tiff_none.tif", "tiff_none", 1, 24)
for comp in ("tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"):
    name = "tiff_" + comp.replace("tiff_", "")
    Image.fromarray(rgb).save(f"{out}/{name}.tif", compression=comp)
    tiff_expect(f"{out}/{name}.tif", name, 1, 24)
bilevel = Image.fromarray(gradient(1)[:, :, 0], "L").point(lambda v: 255 if v > 128 else 0).convert("1")
for comp in ("group3", "group4", "tiff_ccitt"):
    name = "tiff_" + comp.replace("tiff_", "")
    bilevel.save(f"{out}/{name}.tif", compression=comp)
    tiff_expect(f"{out}/{name}.tif", name, 16, 8)
Image.fromarray(rgba, "RGBA").save(f"{out}/tiff_rgba.tif", compression="tiff_lzw")
tiff_expect(f"{out}/tiff_rgba.tif", "tiff_rgba", 1, 32)
Image.fromarray(grey, "L").save(f"{out}/tiff_grey.tif")
tiff_expect(f"{out}/tiff_grey.tif", "tiff_grey", 16, 8)
Image.fromarray(rgb).quantize(16).save(f"{out}/tiff_palette.tif", compression="tiff_lzw")
tiff_expect(f"{out}/tiff_palette.tif", "tiff_palette", 8, 8)
Image.fromarray(rgb).convert("CMYK").save(f"{out}/tiff_cmyk.tif")
tiff_expect(f"{out}/tiff_cmyk.tif", "tiff_cmyk", 4, 8)
Image.fromarray(rgb).save(f"{out}/tiff_src.png")
magick([f"{out}/tiff_src.png", "-compress", "Zip", "-define", "tiff:rows-per-strip=7", f"{out}/tiff_strips.tif"])
tiff_expect(f"{out}/tiff_strips.tif", "tiff_strips", 1, 24)
magick([f"{out}/tiff_src.png", "-compress", "LZW", "-define", "tiff:tile-geometry=32x16", f"{out}/tiff_tiles.tif"])
tiff_expect(f"{out}/tiff_tiles.tif", "tiff_tiles", 1, 24)
magick([f"{out}/tiff_src.png", "-interlace", "Plane", "-compress", "LZW", f"{out}/tiff_planar.tif"])
tiff_expect(f"{out}/tiff_planar.tif", "tiff_planar", 1, 8)
Image.fromarray(rgba, "RGBA").save(f"{out}/tiff_srca.png")
magick([f"{out}/tiff_srca.png", "-interlace", "Plane", f"{out}/tiff_planar_alpha.tif"])
tiff_expect(f"{out}/tiff_planar_alpha.tif", "tiff_planar_alpha", 1, 8)
magick(["-size", f"{W}x{H}", "gradient:#102030-#f0e0d0", "-depth", "16", "-compress", "LZW", f"{out}/tiff_rgb16.tif"])
add("tiff_rgb16", "tif", 2, 48, 1, magick_raw(f"{out}/tiff_rgb16.tif", "rgb", 3)[:, :, ::-1])
magick(["-size", f"{W}x{H}", "gradient:#102030-#f0e0d0", "-depth", "16", "-interlace", "Plane",
        f"{out}/tiff_planar16.tif"])
p16 = magick_raw(f"{out}/tiff_planar16.tif", "rgb", 3)
add("tiff_planar16", "tif", 1, 16, 3, [p16[:, :, c] for c in range(3)])
Image.fromarray(g16, "I;16").save(f"{out}/tiff_grey16.tif")
add("tiff_grey16", "tif", 16, 16, 1, magick_raw(f"{out}/tiff_grey16.tif", "gray", 1))

with open(f"{out}/cases.txt", "w") as f:
    f.write("\n".join(cases) + "\n")
