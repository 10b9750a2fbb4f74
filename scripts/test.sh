#!/usr/bin/env bash
# Builds everything and runs every test: the formatting check, a release build (with the
# long-stream tests), a build under AddressSanitizer and UndefinedBehaviorSanitizer, and short
# runs of the fuzzers. Every build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

echo "== Formatting"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
  find codec driver cli ui tests bench fuzz -name '*.c' -o -name '*.cpp' -o -name '*.h' |
    xargs clang-format --dry-run -Werror
fi

echo "== Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --label-exclude huge

echo "== Long-stream tests"
ctest --test-dir build/release --label-regex huge

echo "== Build without the desktop program"
# The codec, the driver and qor must build and work where Qt is not installed.
cmake -S . -B build/noui -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_UI=OFF -DQOR_BUILD_BENCH=OFF
cmake --build build/noui -j "$jobs"
if grep -q '^Qt6_DIR:PATH=/' build/noui/CMakeCache.txt; then
  echo "the build without the desktop program looked for Qt"
  exit 1
fi
ctest --test-dir build/noui -j "$jobs" --label-regex 'cli|docs|install'

echo "== Sanitizer build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=ON \
  -DQOR_BUILD_BENCH=OFF -DQOR_WERROR=ON
cmake --build build/sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
ctest --test-dir build/sanitize -j "$jobs" --label-exclude huge

echo "== Fuzzers (short runs)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DQOR_BUILD_FUZZ=ON -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_UI=OFF -DQOR_BUILD_BENCH=OFF \
  -DQOR_WERROR=ON
cmake --build build/fuzz -j "$jobs" --target fuzz_decompress fuzz_round_trip fuzz_file_read
ctest --test-dir build/fuzz -j "$jobs" --label-regex fuzz

echo "All tests passed."
