#!/usr/bin/env bash
# Every frame of a 9 s 640x480 clip as numbered PNG files: `kvmedia frame CLIP --all OUT/f_%04d.png`
# against `ffmpeg -threads 1 -i CLIP OUT/f_%04d.png`, one core each, for an MPEG-4 part 2 and an MJPEG
# AVI made here; wall and CPU medians of several runs and their ratios. Passes when every wall ratio is at
# most 1.3. Usage: bench/media_frame/kvmedia_all_frames_vs_ffmpeg.sh [KVMEDIA] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
runs=${2:-3}
limit=1.3
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-frames.XXXXXX")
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

status=0
for codec in mpeg4 mjpeg; do
    clip=$work/clip_$codec.avi
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=9 -c:v "$codec" -q:v 3 "$clip"
    read -r ow oc < <(medians "$kvmedia" frame "$clip" --all "$work/out/f_%04d.png")
    read -r fw fc < <(medians ffmpeg -nostdin -loglevel error -threads 1 -i "$clip" "$work/out/f_%04d.png")
    wr=$(awk -v a="$ow" -v b="$fw" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}')
    cr=$(awk -v a="$oc" -v b="$fc" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}')
    echo "$codec: kvmedia frame --all ${ow} ms wall ${oc} ms cpu, ffmpeg ${fw} ms wall ${fc} ms cpu, ratio wall ${wr} cpu ${cr} (limit ${limit})"
    awk -v r="$wr" -v l="$limit" 'BEGIN {exit !(r <= l)}' || status=1
done
exit $status
