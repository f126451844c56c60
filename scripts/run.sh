#!/usr/bin/env bash
# The main job: sets up, builds the SDK, installs it, and runs the round-trip
# example host: a sentence (the arguments, or a default one) is spoken through
# the SDK's synthesis service into out/tts.wav, then recognised again through
# its recognition service, against local demo servers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"
build_log=$root/build/run-build.log
echo "building the SDK (log: $build_log)"
if ! bash "$root/scripts/build.sh" "$root/build" -DQUENLO6_BUILD_TESTS=OFF >"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo "the build failed; the whole log is in $build_log"
  exit 1
fi
cd "$root"
bash "$root/scripts/build_example.sh" "$root/build" "$root/build/stage" "$root/build/example" \
  quenlo6_roundtrip "$@"
