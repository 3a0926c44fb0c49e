#!/usr/bin/env bash
# Installs what Quillon needs, builds it with warnings as errors and runs every test.
# With --sanitize: the same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (in ./build-asan); any memory fault, undefined behaviour or leak fails the test it happens in.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  bash scripts/install-deps.sh
  BUILD_DIR="${BUILD_DIR:-build-asan}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON -DQUILLON_SANITIZE=ON \
    -DQUILLON_BUILD_BENCHMARKS=OFF >/dev/null
  # an instrumented compile needs several times the memory of a plain one
  cmake --build "$BUILD_DIR" -j "${JOBS:-2}"
  export QT_QPA_PLATFORM=offscreen
  export QUILLON_REQUIRE_MARIADB=1
  export QUILLON_REQUIRE_POSTGRESQL=1
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  # The programs the tests start (quillon-cli, quillon-syncd, quillon-device) inherit these, so a
  # fault in one of them fails the test that ran it. Only the leaks listed in tests/lsan.supp, all
  # inside system libraries, are forgiven.
  export ASAN_OPTIONS="detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2
  exit 0
fi
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-test}" CMAKE_EXTRA="-DQUILLON_WERROR=ON" bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# the install step above brings the MariaDB and PostgreSQL servers, so their tests must run rather than skip
export QUILLON_REQUIRE_MARIADB=1
export QUILLON_REQUIRE_POSTGRESQL=1
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
ctest --test-dir "${BUILD_DIR:-build-test}" --output-on-failure -j 2
