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
fuzz_build="$here/build/fuzz"
if ls "$here"/tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARNET_FUZZ=ON
  cmake --build "$fuzz_build" -j "$jobs"
  for source in "$here"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    corpus=$(mktemp -d)
    seeds=("$here/tests/fuzz/corpus/$name")
    [ -d "$here/../shared/fixtures/zip" ] && seeds+=("$here/../shared/fixtures/zip")
    existing=()
    for seed in "${seeds[@]}"; do [ -d "$seed" ] && existing+=("$seed"); done
    echo "Fuzzing $name for ${HARNET_FUZZ_SECONDS:-60} s"
    "$fuzz_build/bin/$name" -max_total_time="${HARNET_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 \
      -print_final_stats=1 "$corpus" "${existing[@]}"
    rm -rf "$corpus"
  done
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
