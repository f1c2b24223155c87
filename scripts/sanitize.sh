#!/usr/bin/env bash
# Builds the whole program and its tests a second time with AddressSanitizer
# and UndefinedBehaviorSanitizer (g++) and runs every test in that build.
#
#   scripts/sanitize.sh
#
# The build goes to build-asan (SORVIK_ASAN_BUILD_DIR overrides it), apart
# from the normal build. Every sanitizer report fails its test; the script
# exits non-zero when any test fails.
#
# Tests that do not load Qt run with leak checking on. Tests that load Qt
# (and with it Qt WebEngine) run with it off: the engine keeps allocations
# alive to the end of the process and frees some through a base-class sized
# delete, both inside libQt6WebEngineCore, so the leak and the new/delete size
# checks would only report the engine. Which group a test belongs to is its
# CTest label, given by the CMake helper that registers it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${SORVIK_ASAN_BUILD_DIR:-build-asan}
jobs=$(nproc)
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

# No -Werror here: under the sanitizers g++ 12 warns about libstdc++'s own
# headers (-Wmaybe-uninitialized in <regex>); the normal build keeps the tree
# warning-free.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$sanitize" -DSORVIK_BUILD_BENCH=OFF -DSORVIK_WERROR=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# Every test is labelled "plain" (no web engine) or "qt"; one with neither
# would run in neither group below, so it stops the script.
unlabelled=$(ctest --test-dir "$build" -N -LE '^(plain|qt)$' | sed -n 's/^Total Tests: //p')
if [[ ${unlabelled:-0} != 0 ]]; then
  echo "sanitize: $unlabelled test(s) carry neither the label plain nor qt:" >&2
  ctest --test-dir "$build" -N -LE '^(plain|qt)$' >&2
  exit 1
fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
echo "sanitize: tests without the web engine, leak checks on"
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L '^plain$' || failed=1
echo "sanitize: tests with the web engine, leak and new/delete size checks off"
ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -L '^qt$' || failed=1
exit "$failed"
