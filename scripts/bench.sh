#!/usr/bin/env bash
# Builds a Release build in build-bench and runs every benchmark - the decoder,
# the media address scan, the whole parse, the program's start-up, the
# remux of a song's audio and the audio step of whole sorvik-get -x runs - each
# against its reference in the same run. Ends with one table of the ratios and
# their targets, and the machine they were measured on. A missed target is
# reported, not an error: the exit status says only whether everything ran.
#
# usage: bash scripts/bench.sh        (full outputs in build-bench/bench-results/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# bench_get's second server: nginx, run by the benchmark itself on a loopback
# port with a configuration it writes (the package's own service is not used).
if ! dpkg-query -W -f='${Status}' nginx-light 2>/dev/null | grep -q 'install ok installed' &&
  ! command -v /usr/sbin/nginx >/dev/null; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx-light
fi

build=build-bench
results=$build/bench-results

# The start-up benchmark serves the home page on a fixed port that is built
# into the program as its home page address: keep the port already built in
# while it is free, otherwise take the first free one of a few.
port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
built_port=$(sed -n 's|^SORVIK_HOME_URL:STRING=http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' \
  "$build/CMakeCache.txt" 2>/dev/null || true)
port=""
for candidate in $built_port $(seq 47613 47632); do
  if port_is_free "$candidate"; then
    port=$candidate
    break
  fi
done
[[ -n $port ]] || { echo "bench.sh: no free port in 47613-47632" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSORVIK_HOME_URL="http://127.0.0.1:$port/play/id_1142340998430352635.html" >/dev/null
cmake --build "$build" --target sorvik-downloader bare_browser \
  bench_decode bench_scan bench_title bench_parse bench_fetch_memory bench_responsiveness bench_startup bench_get \
  sorvik-get bench_remux bench_rate bench_audio_step

mkdir -p "$results"
gbench=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  --benchmark_enable_random_interleaving=true)
for name in bench_decode bench_scan bench_title bench_parse; do
  echo "== $name"
  "$build/bench/$name" "${gbench[@]}" | tee "$results/$name.txt"
done
echo "== bench_fetch_memory"
"$build/bench/bench_fetch_memory" | tee "$results/bench_fetch_memory.txt"
echo "== bench_responsiveness"
"$build/bench/bench_responsiveness" | tee "$results/bench_responsiveness.txt"
echo "== bench_get"
"$build/bench/bench_get" --get "$build/src/cli/sorvik-get" --rounds 5 | tee "$results/bench_get.txt"
echo "== bench_rate"
"$build/bench/bench_rate" --get "$PWD/$build/src/cli/sorvik-get" | tee "$results/bench_rate.txt"
echo "== bench_remux"
"$build/bench/bench_remux" "${gbench[@]}" | tee "$results/bench_remux.txt"
echo "== bench_audio_step"
"$build/bench/bench_audio_step" --get "$build/src/cli/sorvik-get" --rounds 7 | tee "$results/bench_audio_step.txt"
echo "== bench_startup"
rm -f "$results/startup-programs.log"
"$build/bench/bench_startup" --real "$build/src/sorvik-downloader" --bare "$build/bench/bare_browser" \
  --port "$port" --runs 7 --timed-runs 21 --after-load-ms 1500 --log "$results/startup-programs.log" |
  tee "$results/bench_startup.txt"

# Every benchmark prints its ratios as
#   <case> <ours> vs <reference> <ratio>x (target >= N.NNx) met|MISSED   or (no target)
echo
echo "== Ratios (Release build, $(date -u '+%Y-%m-%d %H:%M UTC'))"
printf '%-14s %-28s %-24s    %-24s %7s %s\n' program case ours reference ratio target
ratio_line='[0-9.]+x \((target (>=|<=) [0-9.]+x\) (met|MISSED)|no target\))$'
missed=0
for name in bench_decode bench_scan bench_title bench_parse bench_fetch_memory bench_responsiveness bench_get bench_rate bench_remux \
  bench_audio_step bench_startup; do
  while IFS= read -r line; do
    printf '%-14s %s\n' "$name" "$line"
    if [[ $line == *MISSED ]]; then missed=$((missed + 1)); fi
  done < <(grep -E "$ratio_line" "$results/$name.txt" || true)
done
if grep -q '^no curl command line' "$results/bench_parse.txt"; then
  echo "(bench_parse: no curl command line in PATH, its curl_cli row was skipped)"
fi
echo "targets missed: $missed"

echo
echo "== Machine"
echo "cores:  $(nproc)"
echo "CPU:    $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "memory: $(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
