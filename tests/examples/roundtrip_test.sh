#!/usr/bin/env bash
# Builds the round-trip example against a staged install of the SDK and runs
# it against the demo servers: once with a short sentence, which must come
# back as speech, a transcript and an answer, and once with the recognition
# server down, which must end promptly with an error.
set -euo pipefail
build=$1
root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
cmake -S "$root/examples" -B "$tmp/example" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/example" --target quenlo6_roundtrip >/dev/null
export LD_LIBRARY_PATH="$tmp/prefix/lib:$tmp/prefix/lib64"
roundtrip=$tmp/example/quenlo6_roundtrip
sentence="hello what time is it"

status=0
timeout 120 "$roundtrip" --out "$tmp/out" $sentence >"$tmp/run.txt" 2>"$tmp/run.err" || status=$?
cat "$tmp/run.txt"
if [[ $status -ne 0 ]]; then
  echo "FAIL: the round trip exited with $status"
  cat "$tmp/run.err"
  exit 1
fi

/usr/bin/python3 - "$tmp/out/tts.wav" "$tmp/run.txt" "$sentence" <<'PY'
import array, math, sys, wave
wav_path, run_path, sentence = sys.argv[1:4]
with wave.open(wav_path) as wav:
    assert wav.getframerate() == 16000 and wav.getnchannels() == 1 and wav.getsampwidth() == 2, \
        "tts.wav is not 16 kHz 16-bit mono"
    seconds = wav.getnframes() / 16000
    samples = array.array("h", wav.readframes(wav.getnframes()))
assert 0.5 <= seconds <= 10, "implausible length %.2f s" % seconds
rms = math.sqrt(sum(s * s for s in samples) / len(samples))
assert rms > 100, "tts.wav is silent (rms %.1f)" % rms
lines = open(run_path).read().splitlines()
finals = [l.split(":", 1)[1].split() for l in lines if l.strip().startswith("final transcript:")]
assert finals, "no final transcript"
assert set(finals[-1]) & set(sentence.split()), "transcript %r shares no word" % finals[-1]
answers = [l for l in lines if l.startswith("answer: ") and l[len("answer: "):].strip()]
assert answers, "no dialogue answer"
print("round trip ok: %.2f s of speech, heard %r" % (seconds, " ".join(finals[-1])))
PY

closed_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
start=$(date +%s)
status=0
timeout 60 "$roundtrip" --out "$tmp/down" --asr-host asr.down.local \
  --host-ip-map "asr.down.local:127.0.0.1:$closed_port" hello >"$tmp/down.txt" 2>&1 || status=$?
elapsed=$(($(date +%s) - start))
cat "$tmp/down.txt"
if [[ $status -eq 0 || $status -eq 124 ]]; then
  echo "FAIL: with the recognition server down the round trip exited with $status"
  exit 1
fi
grep -q 'error [0-9]*: ' "$tmp/down.txt" || { echo "FAIL: no error line"; exit 1; }
echo "recognition server down: exit $status after ${elapsed} s"
