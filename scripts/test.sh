#!/usr/bin/env bash
# Installs what Quillon needs, builds it with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-test}" CMAKE_EXTRA="-DQUILLON_WERROR=ON" bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# the install step above brings the MariaDB server, so its tests must run rather than skip
export QUILLON_REQUIRE_MARIADB=1
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
ctest --test-dir "${BUILD_DIR:-build-test}" --output-on-failure -j 2
