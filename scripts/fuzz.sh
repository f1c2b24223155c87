#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang-14 + libFuzzer + ASan/UBSan) and runs
# each one for a while, starting from its committed seed corpus.
#
#   scripts/fuzz.sh [seconds-per-target] [libFuzzer flags...]
#
# Seconds default to 60. Extra flags go to every target, e.g. -runs=10000000
# for a run of a fixed number of executions (the time limit still applies).
# The seeds are copied to a temporary corpus, so the committed one stays small;
# a failing input is kept in <build>/findings/. Exits non-zero on any finding.
# SORVIK_FUZZ_BUILD_DIR overrides the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=${SORVIK_FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_decode fuzz_scan fuzz_page_title fuzz_list_page fuzz_naming fuzz_remux)

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja >/dev/null
cmake --build "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"

failed=0
for target in "${targets[@]}"; do
  corpus="$work/${target#fuzz_}"
  mkdir -p "$corpus"
  cp fuzz/corpus/"${target#fuzz_}"/* "$corpus"/
  log="$build/$target.log"
  rm -f "$build/findings/$target-"*
  echo "fuzz: $target for ${seconds}s $*"
  status=0
  # -timeout: an input that takes this long counts as a hang.
  "$build/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$@" "$corpus" >"$log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  if ((status == 0)); then
    echo "fuzz: $target: ${runs:-?} executions in ${took:-?}s, nothing found"
  else
    failed=1
    echo "fuzz: $target FAILED (exit $status) after ${runs:-?} executions; log $log"
    # The report: from the first line of the sanitizer's or the target's own.
    first=$(grep -n -m 1 -E '==ERROR|runtime error|^fuzz_|^text \(|deadly signal|Timeout|out-of-memory' "$log" | cut -d: -f1)
    sed -n "${first:-1},+40p" "$log"
    ls "$build/findings/$target-"* 2>/dev/null | sed 's/^/fuzz: input kept in /'
  fi
done
exit "$failed"
