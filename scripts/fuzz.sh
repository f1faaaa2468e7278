#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz preset for SECONDS on a copy of its corpus; inputs that reach new
# code are added to the target's corpus in fuzz/<name>/corpus, a crash is kept in build/fuzz/finds/<name>.
# Usage: scripts/fuzz.sh TARGET SECONDS   (TARGET: fuzz_camext_pages or camext_pages)
# A target's fuzz/<name>/options, when present, holds more libFuzzer flags (such as -max_len=1024).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
name=${1#fuzz_}
seconds=$2
corpus=fuzz/$name/corpus
[ -d "fuzz/$name" ] || { echo "no fuzz target fuzz/$name" >&2; exit 2; }
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
[ -f build/fuzz/build.ninja ] || cmake --preset fuzz
cmake --build build/fuzz -j "${KV_JOBS:-3}" --target "fuzz_$name"
work=build/fuzz/runs/$name
finds=build/fuzz/finds/$name
rm -rf "$work"
mkdir -p "$work/corpus" "$finds" "$corpus"
cp -a "$corpus/." "$work/corpus/"
# fuzz/lsan.supp is built into the program (LeakSanitizer's default suppressions).
options=()
[ -f "fuzz/$name/options" ] && read -r -a options <"fuzz/$name/options"
status=0
"build/fuzz/bin/fuzz_$name" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$finds/" -print_final_stats=1 \
  "$work/corpus" || status=$?
# The new finds that reach new code go into the corpus of the checkout (merged, so only what adds coverage).
"build/fuzz/bin/fuzz_$name" "${options[@]}" -merge=1 "$corpus" "$work/corpus" >"$work/merge.log" 2>&1 || true
echo "corpus: $(find "$corpus" -type f | wc -l) files in $corpus"
if [ $status -ne 0 ]; then
  echo "fuzz_$name stopped (status $status); the input is in $finds" >&2
fi
exit $status
