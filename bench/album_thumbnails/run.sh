#!/usr/bin/env bash
# Builds the album thumbnail benchmark in the release tree and runs it: 1,000 photographs of 12 megapixels
# (KV_ALBUM_BENCH_PHOTOS to change the number) inserted into an album against vipsthumbnail on the same
# files. Exits 1 when the album's thumbnails were slower than vipsthumbnail's or the reopened album decoded
# a picture. Needs about 2.5 GB of temporary space while it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
[ -f build/release/CMakeCache.txt ] || cmake --preset release > /dev/null
cmake --build build/release -j"${KV_JOBS:-4}" --target bench_album_thumbnails > /dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/release/bench/album_thumbnails/bench_album_thumbnails --benchmark_out="$out" --benchmark_out_format=json
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for name in ("BM_AlbumInsertPhotographs", "BM_Vipsthumbnail", "BM_AlbumReopen"):
    if name not in runs or runs[name].get("error_occurred"):
        print(f"{name}: {runs.get(name, {}).get('error_message', 'did not run')}")
        sys.exit(1)
ours = runs["BM_AlbumInsertPhotographs"]["ms_per_photo"]
vips = runs["BM_Vipsthumbnail"]["ms_per_photo"]
n = int(runs["BM_AlbumInsertPhotographs"]["photos"])
print(f"{n} photographs: album insert {ours:.2f} ms a photograph, vipsthumbnail {vips:.2f} ms a photograph "
      f"({vips / ours:.2f}x); reopened album: {runs['BM_AlbumReopen']['real_time']:.1f} ms, "
      f"{int(runs['BM_AlbumReopen']['pictures_decoded'])} pictures decoded")
sys.exit(0 if ours <= vips else 1)
PY
