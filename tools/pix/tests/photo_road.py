"""The road of one photograph through kvpix run: a 4000x3000 JPEG imported, its layer cloned, 30
regional edits recorded as undo actions, views drawn at 1/4 (the whole picture) and 1/1 (a window), 10
edits undone and 5 redone, exported as JPEG and PNG. The views and the PNG equal numpy replays of the
edits over the imported pixels (the 1/4 view through two truncating 2x2 means), and the peak resident
memory stays within 3x the layers' pixel bytes."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

kvpix = sys.argv[1]
W, H = 4000, 3000
WINDOW = (1600, 1200, 1700, 1100)  # size and origin of the 1/1 view
failures = 0


def check(what, ok):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    failures += 0 if ok else 1


with tempfile.TemporaryDirectory() as d:
    y, x = np.mgrid[0:H, 0:W].astype(np.int32)
    photo = np.stack([(x // 16 + y // 24) % 256, 128 + (x % 200) // 2, (y // 12) % 256], -1).astype(np.uint8)
    Image.fromarray(photo).save(os.path.join(d, "photo.jpg"), quality=92)
    del photo, x, y

    rng = np.random.default_rng(42)
    edits = []
    for i in range(30):
        l, t = int(rng.integers(0, W - 500)), int(rng.integers(0, H - 400))
        edits.append((l, t, l + int(rng.integers(1, 500)), t + int(rng.integers(1, 400)),
                      int(rng.integers(0, 1 << 24))))
    lines = ["import P photo.jpg", "prop set P -209 64",
             "clone P.1 L2 with", "insert P L2 2"]
    lines += ["edit P L2 %d %d %d %d 0x%06x %d" % (*e, i + 1) for i, e in enumerate(edits)]
    lines += ["view P 1000 750 1 4 0 0 quarter.png", "view P %d %d 1 1 %d %d window.png" % WINDOW]
    lines += ["undo P"] * 10 + ["redo P"] * 5
    lines += ["export P out.jpg 90", "export P out.png", "rss"]
    script = os.path.join(d, "road.pix")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ)
    # The sanitizers' own bookkeeping is not the engine's: freed memory is not kept back.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    r = subprocess.run([kvpix, "run", script], capture_output=True, text=True, env=env, cwd=d)
    check("script ran", r.returncode == 0)
    if r.returncode != 0:
        print(r.stdout[-2000:] + r.stderr[-2000:])
        sys.exit(1)

    # The imported pixels, from an import of its own (so the road's memory holds only its layers).
    subprocess.run([kvpix, "import", os.path.join(d, "photo.jpg"), os.path.join(d, "base.png")], check=True,
                   capture_output=True, env=env)
    base = np.asarray(Image.open(os.path.join(d, "base.png")).convert("RGB")).copy()

    def replay(count):
        pic = base.copy()
        for (l, t, rgt, b, colour) in edits[:count]:
            # The fill colour's bytes go blue, green, red from its high byte down.
            pic[t:b, l:rgt] = [colour & 255, (colour >> 8) & 255, (colour >> 16) & 255]
        return pic

    def half(a):
        a = a.astype(np.int32)
        return ((a[0::2, 0::2] + a[0::2, 1::2] + a[1::2, 0::2] + a[1::2, 1::2]) // 4).astype(np.uint8)

    def compare(what, got, want):
        same = np.array_equal(got, want)
        if not same:
            diff = np.argwhere((got != want).any(-1))
            print("%s differs at %d pixels, first %s: %s vs %s" % (what, len(diff), diff[0], got[tuple(diff[0])],
                                                                   want[tuple(diff[0])]))
        check(what, same)

    # The views come after all 30 edits; the clone on top is opaque, so they show its pixels.
    edited = replay(30)
    vw, vh, ox, oy = WINDOW
    compare("1/4 view equals two 2x2 means of the numpy replay",
            np.asarray(Image.open(os.path.join(d, "quarter.png")).convert("RGB")), half(half(edited)))
    compare("1/1 view equals the numpy replay's window",
            np.asarray(Image.open(os.path.join(d, "window.png")).convert("RGB")), edited[oy:oy + vh, ox:ox + vw])
    del edited
    base = replay(25)
    compare("png equals the numpy replay", np.asarray(Image.open(os.path.join(d, "out.png")).convert("RGB")), base)
    jpg = np.asarray(Image.open(os.path.join(d, "out.jpg")).convert("RGB")).astype(np.float64)
    mse = ((jpg - base) ** 2).mean()
    check("jpeg is the same picture (psnr %.1f)" % (10 * np.log10(65025 / max(mse, 1e-9))), mse < 65025 / 10 ** 3.0)
    hwm = [int(s.split()[2]) for s in r.stdout.splitlines() if s.startswith("rss VmHWM")]
    layers_kb = 2 * W * H * 3 // 1024
    limit = 3 * layers_kb
    if hwm:
        check("VmHWM %d kB within %d kB (3x the layers' %d kB)" % (hwm[0], limit, layers_kb), hwm[0] <= limit)
    else:
        check("rss printed", False)

sys.exit(1 if failures else 0)
