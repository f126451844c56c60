#!/usr/bin/env bash
# Sets up, then builds and runs every test twice: a normal build, and a build
# under AddressSanitizer and UndefinedBehaviorSanitizer; the concurrency tests
# run a third time under ThreadSanitizer. Last, the library is
# compiled once with clang++ and its thread-safety analysis, so that a lock
# misuse fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUENLO6_JOBS:-$(nproc)}
bash "$root/scripts/setup.sh"

status=0
run_suite() {
  local dir=$1
  shift
  echo "== $(basename "$dir")"
  bash "$root/scripts/build.sh" "$dir" -DQUENLO6_BUILD_TESTS=ON "$@"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" || status=1
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-asan" -DQUENLO6_SANITIZE=address -DQUENLO6_BUILD_BENCHMARKS=OFF

# The tests of the locks, threads, pools and queues, the settings, the
# context store, the services, their registry and the SDK object once more under
# ThreadSanitizer; any report fails the run.
echo "== build-tsan"
tsan_suites='^(MakeTimespecDeadline|MakeSemaphoreDeadline|MutexLock|RWLock|Condition|Semaphore'
tsan_suites+='|SemaphoreLock|Thread|ThreadDeath|RecMutex|RecMutexLock|CondVar|ConcurrentQueue|JobThread'
tsan_suites+='|DynamicThreadPool|FixedSizeThreadPool|SerialTaskQueue|ThreadPoolRegistry'
tsan_suites+='|ThreadPoolRegistryDeath'
tsan_suites+='|DnsCache|DnsClient|GetHostIpWithTimeout'
tsan_suites+='|ThreadLooper|ClassAllocator|ResourceRecycler|ResourceHelper|ResourceHelperDestruction'
tsan_suites+='|GlobalFixedThreadPool'
tsan_suites+='|LastAnswer|PcmPlayer|HxSerialPortApi'
tsan_suites+='|HttpChunkClientFetch|OnlineTts'
tsan_suites+='|InfoSet|ParamConfig|DebugConfig|RuxParamBuddy|DirEntries|ConfigFile|SpeechRuxFirstStart'
tsan_suites+='|EnsureDirectory|AtomicWrite'
tsan_suites+='|ContextManager|ContextManagerLife'
tsan_suites+='|ServiceBase|ServiceBaseInstanceId|ServiceBaseSettings|ServiceBaseUseCount'
tsan_suites+='|[A-Za-z]*/ServiceBaseRefusal|ServicePool|ServiceRegistry|SpeechRux|SpeechRuxLifetime'
tsan_suites+='|MemoryWatcher'
tsan_suites+='|WsClientLite|WsClientMock|OnlineRecognizer[A-Za-z]*|OnlineOneboxPeer|OnlineAsr[A-Za-z]*'
tsan_suites+='|Recorder|AlsaCapture|OnlineTtsHelper|RecognizerCallBack'
tsan_suites+=')Test\.'
tsan_suites+='|^([A-Za-z]+/)?(WebSocket[A-Za-z]*|RawPeer[A-Za-z]*)Test\.'
bash "$root/scripts/build.sh" "$root/build-tsan" -DQUENLO6_BUILD_TESTS=ON -DQUENLO6_SANITIZE=thread \
  -DQUENLO6_BUILD_BENCHMARKS=OFF
# ThreadDeathTest.MisuseEndsTheProcess is left out: its child process dies on
# purpose with a thread it never joined, which ThreadSanitizer reports as a leak.
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir "$root/build-tsan" --output-on-failure --no-tests=error -j"$jobs" \
  -R "$tsan_suites" \
  -E '^ThreadDeathTest\.MisuseEndsTheProcess$' || status=1
echo "== build-clang-tsa"
cmake -S "$root" -B "$root/build-clang-tsa" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUENLO6_BUILD_TESTS=OFF -DQUENLO6_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety" >/dev/null
cmake --build "$root/build-clang-tsa" -j"$jobs" --target quenlo6_objects || status=1
exit $status
