#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in ./build-fuzz) and runs each for SECONDS (default 60) from
# its seed corpus in tests/fuzz/<name>/, one after another, with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checks. New inputs that reach new code go to
# build-fuzz/corpus/<name>/ (the seeds stay as they are); a crash, hang or leak stops the run with
# its input saved as build-fuzz/artifacts/<name>/crash-... (or leak-..., timeout-...). Add such an
# input to tests/fuzz/<name>/ once its fault is fixed, so every later run tries it again.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]     e.g. scripts/fuzz.sh 300 http_request
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${BUILD_DIR:-build-fuzz}"
ALL=(service_reply record_file settings http_request multipart sync_request)
NAMES=("$@")
if [ "${#NAMES[@]}" -eq 0 ]; then NAMES=("${ALL[@]}"); fi

bash scripts/install-deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON \
  -DQUILLON_BUILD_APP=OFF -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target $(printf 'fuzz_%s ' "${NAMES[@]}")

# The longest input each parser is given: a reply or import file of several sessions, a settings
# file, a request head with a body, an upload form, a request document.
max_len() {
  case "$1" in
  service_reply | record_file) echo 16384 ;;
  settings) echo 4096 ;;
  http_request | multipart | sync_request) echo 4096 ;;
  *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for name in "${NAMES[@]}"; do
  corpus="$BUILD_DIR/corpus/$name"
  artifacts="$BUILD_DIR/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name: $SECONDS_EACH s"
  if ! "$BUILD_DIR/fuzz/fuzz_$name" "$corpus" "tests/fuzz/$name" -max_total_time="$SECONDS_EACH" \
    -max_len="$(max_len "$name")" -timeout=10 -rss_limit_mb=4096 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" 2>"$BUILD_DIR/fuzz_$name.log"; then
    status=1
    echo "fuzz_$name FAILED; its input is in $artifacts/, the report in $BUILD_DIR/fuzz_$name.log"
    grep -E "ERROR|SUMMARY|property broken" "$BUILD_DIR/fuzz_$name.log" | head -5 || true
  fi
  grep -E "^#[0-9]+.*DONE|^Done [0-9]+ runs" "$BUILD_DIR/fuzz_$name.log" |
    tr '\n' ' '
  echo
done
exit "$status"
