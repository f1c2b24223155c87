#!/usr/bin/env bash
# Tries the program offline: builds it with its home page and forum on the
# local sample site, starts the site, opens the window, and stops the site when
# the window closes. The site listens on 127.0.0.1:8642, or on the port given
# in SORVIK_SAMPLE_PORT.
set -euo pipefail
cd "$(dirname "$0")/.."

port="${SORVIK_SAMPLE_PORT:-8642}"
if ! [[ $port =~ ^[0-9]+$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "SORVIK_SAMPLE_PORT 必须是 1 到 65535 之间的端口号，现在是 \"$port\"。" >&2
  echo "SORVIK_SAMPLE_PORT must be a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
port=$((10#$port))

# True when something already accepts connections on 127.0.0.1:$port.
port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

if port_answers; then
  echo "端口 $port 已被占用，示例网站无法启动。请关闭占用该端口的程序，或用 SORVIK_SAMPLE_PORT 换一个端口。" >&2
  echo "Port $port is already in use; the sample site cannot start. Stop the program that holds it," >&2
  echo "or choose another port, e.g. SORVIK_SAMPLE_PORT=8643 bash scripts/try-sample.sh" >&2
  exit 1
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "没有可用的图形显示（DISPLAY 和 WAYLAND_DISPLAY 都没有设置），无法打开窗口。" >&2
  echo "No graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set): the window cannot open." >&2
  echo "Run this from a desktop session, or under a virtual X server: xvfb-run -a bash scripts/try-sample.sh" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build-sample -G Ninja \
  -DSORVIK_HOME_URL="http://127.0.0.1:$port/play/id_1142340998430352635.html" \
  -DSORVIK_FORUM_URL="http://127.0.0.1:$port/forum/" \
  -DSORVIK_BUILD_TESTS=OFF -DSORVIK_BUILD_BENCH=OFF
cmake --build build-sample --target sorvik-downloader sorvik-sample-site

build-sample/sample/sorvik-sample-site "$port" &
site_pid=$!
stop_site() {
  kill "$site_pid" 2>/dev/null || true
  wait "$site_pid" 2>/dev/null || true
}
trap stop_site EXIT

# Wait until the site answers; it reports for itself why it could not start.
for _ in $(seq 50); do
  if ! kill -0 "$site_pid" 2>/dev/null; then
    wait "$site_pid" || status=$?
    echo "示例网站没有启动（退出状态 ${status:-0}）。/ The sample site did not start (exit status ${status:-0})." >&2
    exit 1
  fi
  port_answers && break
  sleep 0.1
done
if ! port_answers; then
  echo "示例网站在 5 秒内没有响应。/ The sample site did not answer within 5 seconds." >&2
  exit 1
fi

build-sample/src/sorvik-downloader
