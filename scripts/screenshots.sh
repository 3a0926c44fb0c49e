#!/usr/bin/env bash
# Builds Quillon, fills a demo database in a throw-away HOME and saves a picture of every tab of the
# window in Portuguese and in English, at the window's size and at its minimum size, into ./screenshots
# (or the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="$(realpath -m "${1:-screenshots}")"
BUILD_DIR="${BUILD_DIR:-build}"
BUILD_DIR="$BUILD_DIR" bash scripts/build.sh
DEMO_HOME="$(mktemp -d)"
trap 'rm -rf "$DEMO_HOME"' EXIT
export HOME="$DEMO_HOME"
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR XDG_DATA_HOME
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$BUILD_DIR/src/cli/quillon-cli" demo || "$BUILD_DIR/src/cli/quillon-cli" init
mkdir -p "$OUT"
xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/src/app/quillon" --screenshots "$OUT"
echo "screenshots written to $OUT"
