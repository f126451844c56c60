#!/usr/bin/env bash
# Sets up, then builds and runs every test twice: a normal build, and a build
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/setup.sh"

status=0
run_suite() {
  local dir=$1
  shift
  echo "== $(basename "$dir")"
  bash "$root/scripts/build.sh" "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=1
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" -DQUENLO6_SANITIZE=address -DQUENLO6_BUILD_BENCHMARKS=OFF
exit $status
