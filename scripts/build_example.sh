#!/usr/bin/env bash
# Installs a built SDK into PREFIX, then builds the example hosts against the
# installed package and runs one of them (default quenlo6_example) with the
# remaining arguments:
#   build_example.sh SDK_BUILD_DIR PREFIX WORK_DIR [PROGRAM [ARGS...]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
prefix=$2
work=$3
program=${4:-quenlo6_example}
shift $(($# < 4 ? $# : 4))
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$root/examples" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work" >/dev/null
LD_LIBRARY_PATH="$prefix/lib:$prefix/lib64${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$work/$program" "$@"
