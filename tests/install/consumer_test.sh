#!/usr/bin/env bash
# Installs the SDK into a temporary prefix, builds the example host against it
# with find_package, builds a second consumer with pkg-config, runs both, and
# checks that only the exported interface is visible in the library.
set -euo pipefail
build=$1
root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

XDG_CACHE_HOME="$tmp/cache" bash "$root/scripts/build_example.sh" "$build" "$tmp/prefix" \
  "$tmp/example" >"$tmp/out.txt"
grep -q "^RUX version: " "$tmp/out.txt"
test -f "$tmp/cache/quenlo6/tarvel_rw/config/config.zh_cn"

pc_dir=$(dirname "$(find "$tmp/prefix" -name quenlo6.pc | head -1)")
cat >"$tmp/pc.cc" <<'CC'
#include <quenlo6/quenlo6.h>
int main() { return tarvel::rux::TARVEL_RUX_CB_VOLUME == "TARVEL_RUX_CB_VOLUME" ? 0 : 1; }
CC
# shellcheck disable=SC2046
g++ "$tmp/pc.cc" -o "$tmp/pc" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quenlo6)
LD_LIBRARY_PATH="$(dirname "$pc_dir")" "$tmp/pc"

lib=$(find "$tmp/prefix" -name 'libquenlo6.so' | head -1)
symbols=$(nm -D --defined-only -C "$lib")
exported_keys=$(grep -c ' tarvel::rux::TARVEL_RUX_' <<<"$symbols")
if [[ $exported_keys -ne 85 ]]; then
  echo "expected 74 key constants and 11 result codes exported, found $exported_keys"
  exit 1
fi
for internal in TARVEL_RUX_APP_KEY TARVEL_RUX_ENABLE_SHARE_CPU TARVEL_RUX_MODEL_LOCK_TIMEOUT \
  TARVEL_RUX_TTS_CONFIG_PATH ParamTypeRegistry LogMessage SetLogFile SpeechRuxImpl ContextManager ServiceBase ServiceRegistry \
  SetServiceCreatorForTesting; do
  if grep -q "$internal" <<<"$symbols"; then
    echo "internal symbol exported: $internal"
    exit 1
  fi
done
for exported in 'tarvel::rux::SetSdkLogOn(bool)' 'tarvel::rux::SetSdkConfigPath(char const*)' \
  'HxSerialPortApi::open(char const*)' 'HxSerialPortApi::setBeamDir(int)'; do
  if ! grep -qF "$exported" <<<"$symbols"; then
    echo "not exported: $exported"
    exit 1
  fi
done
echo "install consumer ok"
