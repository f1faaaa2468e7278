"""Checks the frames and the sound of `kvslides play` of the end-to-end show.

usage: check_play.py FRAMES_DIR STILL0 STILL1 STILL3 VIDEO WAV_RMS_FILE
The show: photos 0 (0..4000 ms), 1 (3000..7000), the video (6000..10000), photo 3 (9000..13000), a 1 s
TSTFade at the end of each clip but the last. Prints one line per failure and "ok N" when all pass.
"""
import glob
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(np.int64)


def muldiv(a, b, c):
    # Windows MulDiv for non-negative values: rounded to nearest.
    return (a * b + c // 2) // c


def fade(first, second, elapsed, total):
    a = max(0, min(100, muldiv(elapsed, 100, total)))
    q = lambda v: (64 * a * v + 50) // 100
    return (64 * first + 1 - q(first) + q(second)) >> 6


def video_frame(video, ms, size):
    w, h = size
    raw = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-ss", "%.3f" % (ms / 1000.0), "-i", video, "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    frame = np.frombuffer(raw, np.uint8).reshape(240, 320, 3)
    # Centred on black, reduced only when larger than the play area.
    scale = min(1.0, w / 320, h / 240)
    dw, dh = int(round(320 * scale)), int(round(240 * scale))
    fitted = np.asarray(Image.fromarray(frame).resize((dw, dh), Image.BICUBIC)).astype(np.int64) \
        if (dw, dh) != (320, 240) else frame.astype(np.int64)
    out = np.zeros((h, w, 3), np.int64)
    x, y = (w - dw) // 2, (h - dh) // 2
    out[y:y + dh, x:x + dw] = fitted
    return out, (x, y, dw, dh)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def main():
    frames_dir, s0, s1, s3, video, wav_rms = sys.argv[1:7]
    stills = {0: load(s0), 1: load(s1), 3: load(s3)}
    failures = []
    count = 0
    for path in sorted(glob.glob(os.path.join(frames_dir, "f-*.png"))):
        ms = int(re.search(r"f-(\d+)\.png$", path).group(1))
        frame = load(path)
        count += 1
        if ms < 3000 or 4000 <= ms < 6000 or ms >= 10000:
            still = stills[0 if ms < 3000 else 1 if ms < 6000 else 3]
            worst = np.abs(frame - still).max()
            if worst > 1:
                failures.append("%d ms: differs from its still by %d" % (ms, worst))
        elif 3000 <= ms < 4000:
            expected = fade(stills[0], stills[1], ms - 3000, 1000)
            worst = np.abs(frame - expected).max()
            if worst > 1:
                failures.append("%d ms: fade differs by %d" % (ms, worst))
        elif 7000 <= ms < 9000 and ms % 200 == 0:
            # Each composed frame decodes the source's next frame, one after the frame its seek stopped on.
            expected, (x, y, dw, dh) = video_frame(video, ms - 6000 + 40, (frame.shape[1], frame.shape[0]))
            value = psnr(frame[y:y + dh, x:x + dw], expected[y:y + dh, x:x + dw])
            if value < 35:
                failures.append("%d ms: video frame at %.1f dB" % (ms, value))
    if count < 300:
        failures.append("only %d frames" % count)
    # RMS of the sound in windows: silent before and after the audio clip (2000..6000 ms), sound inside.
    for line in open(wav_rms):
        start, end, rms = line.split()
        start, end, rms = float(start), float(end), float(rms)
        inside = start >= 2.1 and end <= 5.9
        outside = end <= 1.95 or start >= 6.05
        if inside and rms < 0.01:
            failures.append("no sound at %.1f..%.1f s" % (start, end))
        if outside and rms > 0.001:
            failures.append("sound at %.1f..%.1f s (rms %.4f)" % (start, end, rms))
    for f in failures:
        print(f)
    if not failures:
        print("ok %d" % count)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
