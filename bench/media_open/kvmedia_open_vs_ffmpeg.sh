#!/usr/bin/env bash
# Every frame of a 30 s 640x480 MS-MPEG-4 (DIV3) AVI made here, decoded and dropped by `kvmedia frame
# CLIP --all -` against `ffmpeg -threads 1 -i CLIP -f null -` (the limit's peer), against ffmpeg
# converting to the same 24-bit pictures (`-pix_fmt bgr24 -f null`), and both writing every frame as a
# PNG file; one core each, wall and CPU medians of several runs and their ratios. Passes when the wall
# ratio against the first is at most 1.3.
# Usage: bench/media_open/kvmedia_open_vs_ffmpeg.sh [KVMEDIA] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
runs=${2:-3}
limit=1.3
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-open.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
core=$(( $(nproc) - 1 ))

# "wall_ms cpu_ms" medians of a command run $runs times on one core into a fresh folder $work/out.
medians() {
    local walls=() cpus=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" && mkdir "$work/out"
        local t
        /usr/bin/time -o "$work/time" -f "%e %U %S" taskset -c "$core" "$@" >/dev/null 2>&1
        t=$(tail -1 "$work/time")
        walls+=($(awk '{printf "%d", $1 * 1000}' <<<"$t"))
        cpus+=($(awk '{printf "%d", ($2 + $3) * 1000}' <<<"$t"))
    done
    local mid=$(( (runs + 1) / 2 ))
    echo "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "${mid}p") $(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "${mid}p")"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}'; }

clip=$work/clip_div3.avi
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=30 -c:v msmpeg4 -q:v 3 "$clip"
read -r ow oc < <(medians "$kvmedia" frame "$clip" --all -)
read -r nw nc < <(medians ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -f null -)
read -r bw bc < <(medians ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" -pix_fmt bgr24 -f null -)
read -r qw qc < <(medians "$kvmedia" frame "$clip" --all "$work/out/f_%05d.png")
read -r pw pc < <(medians ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" "$work/out/f_%05d.png")
echo "div3 640x480 30 s: kvmedia frame --all - ${ow} ms wall ${oc} ms cpu"
echo "  ffmpeg -f null:           ${nw} ms wall ${nc} ms cpu, ratio wall $(ratio "$ow" "$nw") cpu $(ratio "$oc" "$nc") (limit ${limit})"
echo "  ffmpeg bgr24 -f null:     ${bw} ms wall ${bc} ms cpu, ratio wall $(ratio "$ow" "$bw") cpu $(ratio "$oc" "$bc")"
echo "div3 to PNG: kvmedia ${qw} ms wall ${qc} ms cpu, ffmpeg ${pw} ms wall ${pc} ms cpu, ratio wall $(ratio "$qw" "$pw") cpu $(ratio "$qc" "$pc")"
awk -v r="$(ratio "$ow" "$nw")" -v l="$limit" 'BEGIN {exit !(r <= l)}'
