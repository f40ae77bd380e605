#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs the fuzz targets
# for a bounded time and the thread tests under ThreadSanitizer. The g++
# builds here treat a compiler warning as an error.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# apt-get installs whatever of the build and test tools is missing.
"$here/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

build="$here/build/asan"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARNET_SANITIZE=ON -DHARNET_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure

# libFuzzer targets, seeded from their corpus folders and the public fixtures.
# Each seed is first run once as it is, so that the large archives among the
# fixtures stay tested whole. The fuzzing then makes inputs of at most
# HARNET_FUZZ_MAX_LEN bytes (libFuzzer's own limit for small seeds): left
# to itself, libFuzzer takes the largest seed's size (606 KB) as the limit,
# and inputs of that size run a few dozen times a second instead of
# thousands. Each target's line says how many inputs it ran.
fuzz_build="$here/build/fuzz"
if ls "$here"/tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARNET_FUZZ=ON
  cmake --build "$fuzz_build" -j "$jobs"
  fuzz_seconds=${HARNET_FUZZ_SECONDS:-60}
  fuzz_lines=()
  for source in "$here"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    corpus=$(mktemp -d)
    log=$(mktemp)
    seeds=("$here/tests/fuzz/corpus/$name")
    [ -d "$here/../shared/fixtures/zip" ] && seeds+=("$here/../shared/fixtures/zip")
    existing=()
    for seed in "${seeds[@]}"; do [ -d "$seed" ] && existing+=("$seed"); done
    echo "Running the seeds of $name whole"
    "$fuzz_build/bin/$name" -runs=0 -rss_limit_mb=4096 "$corpus" "${existing[@]}"
    echo "Fuzzing $name for $fuzz_seconds s"
    "$fuzz_build/bin/$name" -max_total_time="$fuzz_seconds" -max_len="${HARNET_FUZZ_MAX_LEN:-4096}" \
      -rss_limit_mb=4096 -print_final_stats=1 "$corpus" "${existing[@]}" 2>&1 | tee "$log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    fuzz_lines+=("Fuzzed $name: ${runs:-?} inputs in $fuzz_seconds s, ${rate:-?} a second")
    echo "${fuzz_lines[-1]}"
    rm -rf "$corpus" "$log"
  done
  printf '%s\n' "${fuzz_lines[@]}"
fi

# The threaded watcher tests once more under ThreadSanitizer.
if ls "$here"/tests/watcher/*.cpp >/dev/null 2>&1; then
  tsan_build="$here/build/tsan"
  cmake -S "$here" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARNET_TSAN=ON -DHARNET_WERROR=ON
  cmake --build "$tsan_build" -j "$jobs" --target harnet_tests_watcher
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan_build" -j "$jobs" --output-on-failure -R '^Watcher'
fi

# The writer's thread pool, likewise.
tsan_build="$here/build/tsan"
cmake -S "$here" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARNET_TSAN=ON -DHARNET_WERROR=ON
cmake --build "$tsan_build" -j "$jobs" --target harnet_tests_zip
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan_build" -j "$jobs" --output-on-failure \
  -R '^(ParallelWriter|BlockDeflate)\.'
