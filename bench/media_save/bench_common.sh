# Shared by the save benchmarks: checks the tools, makes the 640x480 30 s test clip (MPEG-4 AVI with CD
# sound) in a private folder removed at exit, and the timing helpers. Sourced after `kvmedia` and `core`
# are set.
[ -x "$kvmedia" ] || { echo "kvmedia not found at $kvmedia (build the release preset's kvmedia target)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 2; }
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-save.XXXXXX")
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
clip=$work/clip.avi
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=30 \
    -f lavfi -i sine=frequency=440:duration=30:sample_rate=44100 -ac 2 -c:v mpeg4 -q:v 3 -g 25 \
    -c:a pcm_s16le "$clip"

# Wall time in milliseconds of one run on one core.
time_ms() {
    local a b
    a=$(date +%s%N)
    taskset -c "$core" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 2; }
    b=$(date +%s%N)
    echo $(((b - a) / 1000000))
}
size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 99)}'; }
