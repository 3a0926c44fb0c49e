#!/usr/bin/env bash
# Installs what Quillon needs, builds it and starts the desktop program; the window creates and opens
# the local database file itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# The browser engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec build/src/app/quillon "$@"
