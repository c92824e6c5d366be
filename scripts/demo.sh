#!/usr/bin/env bash
# The main job: installs, builds, writes the demo takes and exports them as one
# vertical performance video (demo/performance.mp4). Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
unset DISPLAY
"$BUILD_DIR"/dozazediz --create-demo-media demo
"$BUILD_DIR"/dozazediz --export demo/performance.mp4 demo/*.mov
