#!/usr/bin/env python3
# Re-derives the face tracker's estimator tuning (and, with --policy, the follow policy's numbers) from
# the panned clips: runs bench_face_follow with face tracking on for every candidate and ranks them by
# the share of frames whose known face position lands in the central third of the output (pans at 25,
# 50 and 100 px/s, the pause and the walk-out clip, equally weighted), then by the smallest window
# step on the still clip. Candidates within one percentage point of the best count as equal; among them
# the shipped numbers are kept when present.
# usage: tune_estimator.py BENCH_PROGRAM [--policy]
#   BENCH_PROGRAM: build/release/bench/face_follow/bench_face_follow
import itertools
import json
import os
import subprocess
import sys

CLIPS = ["pan25", "pan50", "pan100", "pause", "walkout"]

SHIPPED = {"KV_FACE_ESTIMATOR": (64, 128, 256, 1), "KV_FACE_FOLLOW": (0.45, 6.0, 0.4, 0.5, 0.3, 0.04)}
EQUAL = 1.0  # percentage points

ESTIMATOR = {  # penaltyTemporal, penaltyUpdate, penaltyZero, smoothVectors
    "temporal": [0, 64, 128],
    "update": [64, 128, 256],
    "zero": [128, 256, 512],
    "smooth": [0, 1],
}
POLICY = {  # the numbers of FaceFollowConstants, in its order
    "lostAreaShare": [0.45],
    "stillSpeed": [6.0],
    "velocityGain": [0.1, 0.2, 0.3, 0.4, 0.5],
    "maxSpeedShare": [0.5],
    "leadUncertainty": [0.2, 0.3, 0.5],
    "centreMargin": [0.04, 0.06],
}


def run(program, variable, values):
    env = dict(os.environ, KV_FACE_SCORE="0")
    env[variable] = ",".join(str(v) for v in values)
    out = subprocess.run([program, "--benchmark_filter=/on/", "--benchmark_format=json"], env=env,
                         check=True, capture_output=True, text=True).stdout
    rows = {b["name"].split("/")[1]: b for b in json.loads(out)["benchmarks"]}
    share = sum(rows[c]["central_known_%"] for c in CLIPS) / len(CLIPS)
    return share, rows["still"]["max_step_px"], {c: rows[c]["central_known_%"] for c in CLIPS}


def main():
    if len(sys.argv) < 2:
        print(__doc__ or "usage: tune_estimator.py BENCH_PROGRAM [--policy]", file=sys.stderr)
        return 2
    program = sys.argv[1]
    grid, variable = (POLICY, "KV_FACE_FOLLOW") if "--policy" in sys.argv else (ESTIMATOR, "KV_FACE_ESTIMATOR")
    results = []
    for values in itertools.product(*grid.values()):
        share, step, per_clip = run(program, variable, values)
        results.append((share, -step, values, per_clip))
        print("%-40s %6.2f %%  still step %.2f px  %s" % (",".join(map(str, values)), share, step,
              " ".join("%s %.1f" % kv for kv in per_clip.items())), flush=True)
    results.sort(key=lambda r: (r[0], r[1]), reverse=True)
    top = [r for r in results if r[0] >= results[0][0] - EQUAL]
    shipped = tuple(SHIPPED[variable])
    chosen = next((r for r in top if tuple(r[2]) == shipped), top[0])
    print("best %s (%s): %s, %.2f %% (%d candidates within %.1f points of the best, %.2f %%%s)" % (
        variable, ",".join(grid.keys()), ",".join(map(str, chosen[2])), chosen[0], len(top), EQUAL, results[0][0],
        ", the shipped one among them" if tuple(chosen[2]) == shipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
