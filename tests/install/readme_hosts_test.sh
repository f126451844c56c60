#!/usr/bin/env bash
# Builds the host programs of README.md against a staged install of the SDK,
# through the README's CMake project and through its pkg-config commands, and
# runs them against the demo servers: the synthesis host's audio must come
# back from the recognition host as the spoken words and the forecast.
set -euo pipefail
build=$1
root=$2
tmp=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

# Every block that README.md marks <!-- file: NAME --> becomes the file NAME.
/usr/bin/python3 - "$root/README.md" "$tmp/hosts" <<'PY'
import os, re, sys
readme, out = sys.argv[1:3]
os.makedirs(out)
blocks = re.findall(r"^<!-- file: (\S+) -->\n```\w*\n(.*?)^```$",
                    open(readme, encoding="utf-8").read(), re.S | re.M)
for name, body in blocks:
    with open(os.path.join(out, name), "w", encoding="utf-8") as f:
        f.write(body)
missing = {"CMakeLists.txt", "build_with_pkg_config.sh", "asr_host.cc", "tts_host.cc"} - {
    name for name, _ in blocks}
assert not missing, "README.md has no block for %s" % ", ".join(sorted(missing))
PY

cmake -S "$tmp/hosts" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$tmp/cmake" >/dev/null
pc_dir=$(dirname "$(find "$tmp/prefix" -name quenlo6.pc | head -1)")
(cd "$tmp/hosts" && PKG_CONFIG_PATH="$pc_dir" bash build_with_pkg_config.sh)

/usr/bin/python3 -u "$root/tools/demo/tts_demo_server.py" >"$tmp/tts.out" &
servers+=($!)
/usr/bin/python3 -u "$root/tools/demo/onebox_demo_server.py" >"$tmp/asr.out" &
servers+=($!)
# port_of FILE: the port that a demo server announces in its output FILE.
port_of() {
  for _ in $(seq 300); do
    if grep -q '^PORT ' "$1"; then
      awk '/^PORT /{print $2; exit}' "$1"
      return
    fi
    sleep 0.1
  done
  echo "FAIL: no demo server port in $1: $(cat "$1")" >&2
  exit 1
}
tts_port=$(port_of "$tmp/tts.out")
asr_port=$(port_of "$tmp/asr.out")

resources=$tmp/prefix/share/quenlo6
sentence="will it rain in london tomorrow"
cd "$tmp"
# The CMake build finds the library through its run path, the pkg-config
# build through LD_LIBRARY_PATH.
timeout 60 "$tmp/cmake/tts_host" "$resources" tts.readme "tts.readme:127.0.0.1:$tts_port" \
  "$sentence" >speech.pcm
LD_LIBRARY_PATH="$(dirname "$pc_dir")" timeout 60 "$tmp/hosts/asr_host" "$resources" asr.readme \
  "asr.readme:127.0.0.1:$asr_port" <speech.pcm >heard.txt
cat heard.txt
grep -qx "TARVEL_RUX_CB_FINAL_TRANSCRIPT: $sentence" heard.txt ||
  { echo "FAIL: no final transcript '$sentence'"; exit 1; }
grep -q '^TARVEL_RUX_CB_RESULT: {.*"displayText":"Demo forecast: ' heard.txt ||
  { echo "FAIL: no forecast"; exit 1; }

# The same speech as a WAV file, with a chunk of odd size before its samples
# as editors write, is heard the same; a WAV file of another format is
# refused before anything is sent, in one line.
/usr/bin/python3 - speech.pcm speech.wav <<'PY'
import struct, sys
pcm = open(sys.argv[1], "rb").read()
fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16)
info = b"LIST" + struct.pack("<I", 11) + b"INFOISFT\0\0\0" + b"\0"
body = b"WAVE" + fmt + info + b"data" + struct.pack("<I", len(pcm)) + pcm
open(sys.argv[2], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
timeout 60 "$tmp/cmake/asr_host" "$resources" asr.readme "asr.readme:127.0.0.1:$asr_port" \
  <speech.wav >heard_wav.txt 2>&1 || true
grep -qx "TARVEL_RUX_CB_FINAL_TRANSCRIPT: $sentence" heard_wav.txt ||
  { cat heard_wav.txt; echo "FAIL: the WAV file was not heard as '$sentence'"; exit 1; }
needs="needs 16000 Hz, 1 channel, 16-bit PCM"
for refused in "44100 2 16:44100 Hz, 2 channels, 16-bit PCM" "16000 2 16:16000 Hz, 2 channels, 16-bit PCM" \
  "16000 1 8:16000 Hz, 1 channel, 8-bit PCM"; do
  read -r rate channels bits <<<"${refused%%:*}"
  sox -n -r "$rate" -c "$channels" -b "$bits" other.wav synth 1 sine 440
  status=0
  timeout 60 "$tmp/cmake/asr_host" "$resources" asr.readme "asr.readme:127.0.0.1:$asr_port" \
    <other.wav >other.txt 2>other.err || status=$?
  expected="asr_host: the WAV input holds ${refused#*:}; $needs"
  if [[ $status -ne 2 || "$(cat other.err)" != "$expected" || -s other.txt ]]; then
    cat other.txt other.err
    echo "FAIL: the file of ${refused#*:} gave exit $status and not the one line: $expected"
    exit 1
  fi
done
echo "README hosts ok: $(stat -c %s speech.pcm) bytes of speech"
