#!/usr/bin/env bash
# Installs what Quillon needs, builds it and starts the desktop program on the local database file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# The browser engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
build/src/cli/quillon-cli init
exec build/src/app/quillon "$@"
