#!/usr/bin/env bash
# The main job: builds the release tree and runs the capture host on the simulated camera.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release
cmake --build build/release -j "$(nproc)"
exec build/release/bin/kvcapture "$@"
