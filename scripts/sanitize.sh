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
# checks would only report the engine. Which tests load Qt is read from the
# executables each test runs, so new tests sort themselves.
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

# Succeeds when one of the files in a test's command line links a Qt library.
loadsQt() {
  local word
  for word in $1; do
    word=${word//\"/}
    if [[ -f $word ]] && readelf -d "$word" 2>/dev/null | grep -q 'NEEDED.*libQt6'; then
      return 0
    fi
  done
  return 1
}

# `ctest -N -V` prints "<n>: Test command: <command line>" before "Test #<n>: <name>".
plainTests=()
qtTests=()
command=""
while IFS= read -r line; do
  case $line in
    *": Test command: "*) command=${line#*: Test command: } ;;
    *"Test #"*": "*)
      name=${line##*: }
      if loadsQt "$command"; then qtTests+=("$name"); else plainTests+=("$name"); fi
      ;;
  esac
done < <(ctest --test-dir "$build" -N -V)

# An anchored regular expression that matches exactly the given test names.
namesRegex() {
  local escaped=()
  local name
  for name in "$@"; do escaped+=("$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|]/\\&/g')"); done
  local IFS='|'
  echo "^(${escaped[*]})\$"
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
if ((${#plainTests[@]} > 0)); then
  echo "sanitize: without Qt, leak checks on: ${plainTests[*]}"
  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$(namesRegex "${plainTests[@]}")" || failed=1
fi
if ((${#qtTests[@]} > 0)); then
  echo "sanitize: with Qt, leak and new/delete size checks off: ${qtTests[*]}"
  ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$(namesRegex "${qtTests[@]}")" || failed=1
fi
exit "$failed"
