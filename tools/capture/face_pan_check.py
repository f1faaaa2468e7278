# Face tracking end to end: a clip that pans slowly across the astronaut photograph goes through the
# simulated camera and the driver with face tracking on; the zoom window must keep the face in the
# central third of the delivered picture and move no faster than its smoothing allows.
import argparse
import os
import re
import subprocess
import sys

PHOTO = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
# Where a reference detector finds the face in the photograph (x, y, size), in its 512 x 512 pixels.
FACE = (177, 66, 95)
SCALED = 480  # the photograph is scaled to this size before the pan
WIDTH, HEIGHT, FPS = 320, 240, 30
FRAMES = 240
TOP = 20  # the crop's row
PAN = 0.5  # the crop's column moves this many pixels a frame (15 a second)
WINDOW_FRAMES = 2 * FPS  # the zoom window's history at this rate


def make_clip(path):
    crop = "scale=%d:%d,crop=%d:%d:n*%g:%d" % (SCALED, SCALED, WIDTH, HEIGHT, PAN, TOP)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", str(FPS), "-i", PHOTO, "-vf", crop,
                    "-frames:v", str(FRAMES + 10), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", path], check=True)


def face_centre(frame):
    k = SCALED / 512.0
    size = FACE[2] * k
    return FACE[0] * k - PAN * frame + size / 2, FACE[1] * k - TOP + size / 2


def to_output(src, n, zoom, centre):
    # The zoom's mapping: output pixel i samples source position i * s + start.
    s = 1.0 / zoom
    limit = (1.0 - s) * 50.0
    c = max(-limit, min(limit, centre))
    start = (c + 50.0) * 0.01 * (n - 1) - (n - 1) * s * 0.5
    return (src - start) / s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvcapture", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    if not os.path.exists(PHOTO):
        print("the astronaut photograph (python3-skimage) is not installed at " + PHOTO)
        return 1
    os.makedirs(args.workdir, exist_ok=True)
    clip = os.path.join(args.workdir, "pan.y4m")
    trace = os.path.join(args.workdir, "pan_faces.txt")
    make_clip(clip)
    subprocess.run([args.kvcapture, "--source", clip, "--size", "%dx%d" % (WIDTH, HEIGHT), "--fps", str(FPS),
                    "--frames", str(FRAMES), "--set", "zoom=1", "--trace-faces", trace,
                    "--output", os.path.join(args.workdir, "pan_out.y4m")], check=True)
    pattern = re.compile(r"^face (\d+): .*window: zoom ([-\d.]+) centre ([-\d.]+) ([-\d.]+)")
    windows = []
    with open(trace) as f:
        for line in f:
            m = pattern.match(line)
            if m:
                windows.append((int(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4))))
    if len(windows) < FRAMES - 5:
        print("only %d tracked frames with a zoom window in %s" % (len(windows), trace))
        return 1
    inside = checked = 0
    worst = 0.0
    previous = None
    for frame, zoom, cx, cy in windows:
        if frame >= FPS:
            fx, fy = face_centre(frame)
            ox, oy = to_output(fx, WIDTH, zoom, cx), to_output(fy, HEIGHT, zoom, cy)
            checked += 1
            if WIDTH / 3 <= ox <= 2 * WIDTH / 3 and HEIGHT / 3 <= oy <= 2 * HEIGHT / 3:
                inside += 1
        if previous is not None and frame >= FPS:
            # The window is a weighted mean of the last n windows, the newest weighing 8 and each older
            # one 8/n less: one frame moves it by at most 16 / (4 (n + 1)) of the range of its values.
            n = min(frame + 1, WINDOW_FRAMES)
            share = 16.0 / (4.0 * (n + 1))
            jumps = (abs(zoom - previous[1]) / (7.0 * share), abs(cx - previous[2]) / (100.0 * share),
                     abs(cy - previous[3]) / (100.0 * share))
            worst = max(worst, *jumps)
        previous = (frame, zoom, cx, cy)
    share_inside = inside / float(checked)
    print("face in the central third in %d of %d frames (%.1f %%); largest step %.2f of what the smoothing allows"
          % (inside, checked, 100.0 * share_inside, worst))
    if share_inside < 0.9:
        return 1
    if worst > 1.0:
        print("the zoom window jumped")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
