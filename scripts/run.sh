#!/usr/bin/env bash
# The main job: sets up, builds the SDK, installs it and runs the example host.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DQUENLO6_BUILD_TESTS=OFF
bash "$root/scripts/build_example.sh" "$root/build" "$root/build/stage" "$root/build/example"
