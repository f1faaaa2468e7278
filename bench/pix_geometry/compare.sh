#!/usr/bin/env bash
# Turns and resizes against libvips and ImageMagick on one core, in one run: each peer's time less its
# copy of the same file, and the ratio table (ours over the peer's net time; below 1 is faster).
# Usage: bench/pix_geometry/compare.sh [build/release] [core]
set -euo pipefail
build=${1:-build/release}
core=${2:-2}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
taskset -c "$core" "$build/bench/pix_geometry/bench_pix_geometry" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
rows = {b["run_name"].removeprefix("BM_").removesuffix("/real_time"): b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
net = lambda peer, base: rows[peer] - rows[base]
print("medians (ms): " + ", ".join(f"{k} {v:.1f}" for k, v in rows.items()))
print(f"{'operation':<22}{'ours ms':>9}{'peer':>22}{'peer net ms':>13}{'ratio':>8}")
table = [("pxtRotateLayerEx30", "VipsRotate30", "VipsCopy"), ("pxtRotateLayerEx30", "ConvertRotate30", "ConvertCopy"),
         ("pxtRotateLayer90", "VipsRot90", "VipsCopy"), ("pxtRotateLayer90", "ConvertRotate90", "ConvertCopy"),
         ("pxtResize/1/2", "VipsShrink2", "VipsCopy"), ("pxtResize/1/2", "ConvertHalfBox", "ConvertCopy"),
         ("pxtResize/2/1", "VipsResize2Linear", "VipsCopy"), ("pxtResize/2/1", "ConvertDoubleTriangle", "ConvertCopy")]
for ours, peer, base in table:
    n = net(peer, base)
    print(f"{ours:<22}{rows[ours]:>9.1f}{peer:>22}{n:>13.1f}{rows[ours] / n if n > 0 else float('nan'):>8.2f}")
print(f"layer copy {rows['LayerCopy']:.1f} ms")
PY
