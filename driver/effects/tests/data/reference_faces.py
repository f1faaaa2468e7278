# Reference detections for the face detector tests: the data package's own cascade detector run on
# each PGM picture named on the command line; prints "path x y width height" per face.
import sys

import cv2

CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"


def main():
    classifier = cv2.CascadeClassifier(CASCADE)
    if classifier.empty():
        print("cannot load " + CASCADE, file=sys.stderr)
        return 1
    for path in sys.argv[1:]:
        picture = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        if picture is None:
            print("cannot read " + path, file=sys.stderr)
            return 1
        faces = classifier.detectMultiScale(picture, scaleFactor=1.15, minNeighbors=1, minSize=(30, 30))
        for x, y, w, h in faces:
            print(path, x, y, w, h)
    return 0


if __name__ == "__main__":
    sys.exit(main())
