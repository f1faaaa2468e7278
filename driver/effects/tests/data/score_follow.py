# Scores face following: runs the data package's own cascade face detector on every frame of each
# 4:2:0 Y4M clip named on the command line and prints, per clip, "path share frames", the share being the
# part of the frames after the first second in which the largest detected face has its centre in the
# central third of the picture (both ways); with --frames also "frame n x y width height" per frame
# (all -1 when no face was found).
import sys

import cv2
import numpy

CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"


def frames(path):
    with open(path, "rb") as f:
        header = f.readline().split()
        if not header or header[0] != b"YUV4MPEG2":
            raise ValueError(path + ": not a Y4M clip")
        width = height = 0
        rate = 30.0
        for token in header[1:]:
            if token[:1] == b"W":
                width = int(token[1:])
            elif token[:1] == b"H":
                height = int(token[1:])
            elif token[:1] == b"F":
                num, den = token[1:].split(b":")
                rate = int(num) / max(int(den), 1)
        size = width * height * 3 // 2
        while True:
            line = f.readline()
            if not line:
                return
            data = f.read(size)
            if len(data) < size:
                return
            luma = numpy.frombuffer(data, numpy.uint8, width * height).reshape(height, width)
            yield rate, luma


def main():
    args = sys.argv[1:]
    per_frame = "--frames" in args
    args = [a for a in args if a != "--frames"]
    cv2.setNumThreads(2)
    classifier = cv2.CascadeClassifier(CASCADE)
    if classifier.empty():
        print("cannot load " + CASCADE, file=sys.stderr)
        return 1
    for path in args:
        counted = central = 0
        for n, (rate, luma) in enumerate(frames(path)):
            h, w = luma.shape
            faces = classifier.detectMultiScale(luma, scaleFactor=1.1, minNeighbors=8,
                                                minSize=(w // 12, w // 12))
            x = y = fw = fh = -1
            if len(faces):
                x, y, fw, fh = (int(v) for v in max(faces, key=lambda r: r[2] * r[3]))
            if per_frame:
                print("frame", n, x, y, fw, fh)
            if n < rate:
                continue
            counted += 1
            cx, cy = x + fw / 2, y + fh / 2
            if fw > 0 and w / 3 <= cx <= 2 * w / 3 and h / 3 <= cy <= 2 * h / 3:
                central += 1
        print(path, "%.4f" % (central / counted if counted else 0.0), counted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
