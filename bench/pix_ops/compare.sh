#!/usr/bin/env bash
# The point operations against libvips and ImageMagick on one core, in one run: each peer's time less
# its copy of the same file, and the ratio table (ours over the peer's net time; below 1 is faster).
# Usage: bench/pix_ops/compare.sh [build/release] [core]
set -euo pipefail
build=${1:-build/release}
core=${2:-2}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
taskset -c "$core" "$build/bench/pix_ops/bench_pix_ops" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
rows = {b["run_name"].removeprefix("BM_").removesuffix("/real_time"): b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
net = lambda peer, base: rows[peer] - rows[base]
print("medians (ms): " + ", ".join(f"{k} {v:.1f}" for k, v in rows.items()))
print(f"point driver copy {rows['PointDriverCopy']:.1f} ms, layer copy {rows['LayerCopy']:.1f} ms")
print(f"{'operation':<22}{'ours ms':>9}{'peer':>22}{'peer net ms':>13}{'ratio':>8}")
table = [("pxtNegative", "VipsInvert", "VipsCopy"), ("pxtNegative", "ConvertNegate", "ConvertCopy"),
         ("pxtThreshold", "VipsThreshold", "VipsCopy"), ("pxtThreshold", "ConvertThreshold", "ConvertCopy")]
# The smoothing and sharpening filters.
table += [("pxtGaussianBlur32", "VipsGaussblur8", "VipsCopy"), ("pxtGaussianBlur32", "ConvertBlur8", "ConvertCopy"),
          ("pxtMedian/2", "VipsMedian5", "VipsCopy"), ("pxtMedian/2", "ConvertMedian5", "ConvertCopy"),
          ("pxtMedian/8", "VipsRank17", "VipsCopy"), ("pxtMedian/8", "ConvertMedian17", "ConvertCopy"),
          ("pxtSharpen", "VipsConvSharpen", "VipsCopy"), ("pxtSharpen", "ConvertUnsharp", "ConvertCopy"),
          ("pxtSharpen", "VipsSharpen", "VipsCopy")]
# The rank filters and edge drawing.
table += [("pxtDarkMarker", "VipsRankMin9", "VipsCopy"), ("pxtScratchRemoval", "VipsRankMedian7", "VipsCopy"),
          ("pxtContourDrawing", "VipsSobel", "VipsCopy")]
for ours, peer, base in table:
    n = net(peer, base)
    print(f"{ours:<22}{rows[ours]:>9.1f}{peer:>22}{n:>13.1f}{rows[ours] / n if n > 0 else float('nan'):>8.2f}")
for ours in ("pxtSepia", "pxtToneAdjustment", "pxtAverage", "pxtSmartBlue", "pxtSelectExpand", "pxtSelectSmooth"):
    print(f"{ours:<22}{rows[ours]:>9.1f}")
print(f"point driver / block copy: {rows['PointDriverCopy'] / rows['LayerCopy']:.2f}")
# Tone and colour: the modulate peers, the three-step HSV path of vips, and maplut for the table-only
# operations.
for ours, peer in (("pxtAutoLevel", "ConvertAutoLevel"), ("pxtAutoContrast", "ConvertContrastStretch"),
                   ("pxtEqualization", "ConvertEqualize"), ("pxtHueAndSaturation", "ConvertModulate"),
                   ("pxtOilPainting", "ConvertPaint4"), ("pxtTwist", "ConvertSwirl180")):
    n = net(peer, "ConvertCopy")
    print(f"{ours:<22}{rows[ours]:>9.1f}{peer:>22}{n:>13.1f}{rows[ours] / n if n > 0 else float('nan'):>8.2f}")
hsv = sum(net(p, "VipsCopy") for p in ("VipsSrgb2Hsv", "VipsLinear", "VipsHsv2Srgb"))
print(f"{'pxtHueAndSaturation':<22}{rows['pxtHueAndSaturation']:>9.1f}{'vips HSV path':>22}{hsv:>13.1f}"
      f"{rows['pxtHueAndSaturation'] / hsv if hsv > 0 else float('nan'):>8.2f}")
lut = net("VipsMaplut", "VipsCopy")
for ours in ("pxtBriAndCont", "pxtColorBalance", "pxtColorReduction", "pxtColorTone", "pxtFireLight"):
    print(f"{ours:<22}{rows[ours]:>9.1f}{'VipsMaplut':>22}{lut:>13.1f}{rows[ours] / lut if lut > 0 else float('nan'):>8.2f}")
for ours in ("pxtAutoColor", "pxtColorBalancePreserve", "pxtFillColor", "pxtConvertLayer48", "pxtConvertLayer24ToGray",
             "pxt3DGrid", "pxtImpressionistic", "pxtLightMarker", "pxtPointillism",
             "pxtPastel", "pxtCrossHatch", "pxtCharcoal", "pxtRipple", "pxtWaterColor", "pxtWetBrush"):
    print(f"{ours:<22}{rows[ours]:>9.1f}")
PY
