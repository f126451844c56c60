#!/usr/bin/env bash
# The main job: sets up, builds the SDK, installs it, and runs the round-trip
# example host: a sentence (the arguments, or a default one) is spoken through
# the SDK's synthesis service into out/tts.wav, then recognised again through
# its recognition service, against local demo servers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DQUENLO6_BUILD_TESTS=OFF
cd "$root"
bash "$root/scripts/build_example.sh" "$root/build" "$root/build/stage" "$root/build/example" \
  quenlo6_roundtrip "$@"
