#!/usr/bin/env bash
# Builds the round-trip example against a staged install of the SDK and runs
# it against the demo servers: with its default sentence, which must come back
# as speech, the same words and the forecast; with a sentence outside the demo
# dialogue, which must still come back as a transcript; and with the
# recognition server down, which must end promptly with an error.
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

# run_roundtrip NAME EXPECT [WORDS...]: one round trip into $tmp/NAME, whose
# speech, transcript and answer must meet EXPECT:
#   forecast  the transcript is the spoken sentence and the answer the forecast;
#   echo      a transcript came, and the dialogue echoes it (outside the rules).
run_roundtrip() {
  local name=$1 expect=$2
  shift 2
  local status=0
  timeout 120 "$roundtrip" --out "$tmp/$name" "$@" >"$tmp/$name.txt" 2>"$tmp/$name.err" || status=$?
  cat "$tmp/$name.txt"
  if [[ $status -ne 0 ]]; then
    echo "FAIL: the round trip exited with $status"
    cat "$tmp/$name.err"
    exit 1
  fi
  /usr/bin/python3 - "$tmp/$name/tts.wav" "$tmp/$name.txt" "$expect" <<'PY'
import array, math, sys, wave
wav_path, run_path, expect = sys.argv[1:4]
with wave.open(wav_path) as wav:
    assert wav.getframerate() == 16000 and wav.getnchannels() == 1 and wav.getsampwidth() == 2, \
        "tts.wav is not 16 kHz 16-bit mono"
    seconds = wav.getnframes() / 16000
    samples = array.array("h", wav.readframes(wav.getnframes()))
assert 0.5 <= seconds <= 10, "implausible length %.2f s" % seconds
rms = math.sqrt(sum(s * s for s in samples) / len(samples))
assert rms > 100, "tts.wav is silent (rms %.1f)" % rms
lines = open(run_path).read().splitlines()
def after(prefix):
    found = [l.strip()[len(prefix):].strip() for l in lines if l.strip().startswith(prefix)]
    assert found, "no line %r" % prefix
    return found[-1]
spoken = after("speaking:").strip('"')
heard = after("final transcript:")
answer = after("answer:")
domain = after("(domain").rstrip(")")
if expect == "forecast":
    assert heard == spoken, "heard %r for %r" % (heard, spoken)
    assert answer.startswith("Demo forecast: ") and domain == "weather", \
        "answer %r (domain %s) for the weather question" % (answer, domain)
else:
    assert heard, "no transcript for %r" % spoken
    assert answer == "You said: " + heard and domain == "chat", \
        "answer %r (domain %s) for %r, heard as %r" % (answer, domain, spoken, heard)
print("round trip ok: %.2f s of speech, heard %r, answered %r" % (seconds, heard, answer))
PY
}

# The default sentence, which the demo dialogue answers with its forecast.
run_roundtrip default forecast
# A sentence outside the demo grammar still gets the general model's transcript.
run_roundtrip outside echo play some music

# A WAV file of another format is refused at once, in one line that says
# what it holds and what is needed.
sox -n -r 44100 -c 2 -b 16 "$tmp/stereo.wav" synth 1 sine 440
status=0
timeout 60 "$roundtrip" --out "$tmp/stereo" --wav "$tmp/stereo.wav" >"$tmp/stereo.txt" 2>&1 || status=$?
cat "$tmp/stereo.txt"
expected="error: $tmp/stereo.wav holds 44100 Hz, 2 channels, 16-bit PCM; needs 16000 Hz, 1 channel, 16-bit PCM"
if [[ $status -ne 2 || "$(cat "$tmp/stereo.txt")" != "$expected" ]]; then
  echo "FAIL: the 44.1 kHz stereo file gave exit $status and not the one line: $expected"
  exit 1
fi

closed_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# server_down NAME CODE OPTIONS...: with a server down the round trip ends
# promptly with the SDK's code as its exit status: recognition gives 6 for a
# refused connection, synthesis 5.
server_down() {
  local name=$1 code=$2
  shift 2
  local start status=0
  start=$(date +%s)
  timeout 60 "$roundtrip" --out "$tmp/$name" "$@" hello >"$tmp/$name.txt" 2>&1 || status=$?
  cat "$tmp/$name.txt"
  if [[ $status -ne $code ]]; then
    echo "FAIL: with the server down ($name) the round trip exited with $status, not $code"
    exit 1
  fi
  grep -q "error $code: " "$tmp/$name.txt" || { echo "FAIL: no error line"; exit 1; }
  echo "$name: exit $status after $(($(date +%s) - start)) s"
}
server_down asr_refused 6 --asr-host asr.down.local --host-ip-map "asr.down.local:127.0.0.1:$closed_port"
server_down tts_refused 5 --tts-host tts.down.local --host-ip-map "tts.down.local:127.0.0.1:$closed_port"
