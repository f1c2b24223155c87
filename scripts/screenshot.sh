#!/usr/bin/env bash
# Takes docs/screenshot.png: the program under Xvfb, its home page a sample
# play page served from 127.0.0.1, nothing fetched from elsewhere.
#
# Usage: scripts/screenshot.sh [build-dir] [output.png] [screen]
# The screen is as large as the window unless given ("1024x600": a small
# laptop's, for docs/screenshot-small.png).
# The build directory (default build-screenshot) is configured with the
# sample page's loopback address as the built-in home page, so it is not a
# build to use for anything else. Needs python3, xvfb-run and ImageMagick.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-screenshot}"
out="${2:-$root/docs/screenshot.png}"
screen="${3:-1061x725}"
play_path="/play/id_1142340998430352635.html"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
home="http://127.0.0.1:${port}${play_path}"

cmake -S "$root" -B "$build" -G Ninja -DSORVIK_HOME_URL="$home" \
  -DSORVIK_BUILD_TESTS=OFF -DSORVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target sorvik-downloader
program="$build/src/sorvik-downloader"

site="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$site"
}
trap cleanup EXIT

mkdir -p "$site/play" "$site/media"
cat >"$site$play_path" <<HTML
<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>月亮代表我的心 - 小林 - Sorvik唱吧</title>
<style>
  body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; background: #f4f4f4; color: #333; }
  header { background: #c0392b; color: #fff; padding: 10px 24px; display: flex; align-items: center; gap: 28px; }
  header b { font-size: 22px; }
  header a { color: #fff; text-decoration: none; font-size: 15px; }
  main { display: flex; gap: 20px; padding: 16px 24px; }
  .player { width: 640px; }
  .video { height: 360px; background: #111; display: flex; align-items: center; justify-content: center; }
  .video span { border-left: 54px solid #eee; border-top: 32px solid transparent; border-bottom: 32px solid transparent; }
  h1 { font-size: 20px; margin: 12px 0 4px; }
  .meta { color: #888; font-size: 13px; }
  aside { flex: 1; background: #fff; padding: 10px 16px; font-size: 14px; }
  aside li { margin: 8px 0; }
</style>
</head>
<body>
<header><b>Sorvik唱吧</b><a href="#">首页</a><a href="#">排行榜</a><a href="#">新歌</a><a href="#">合唱</a></header>
<main>
  <div class="player">
    <div class="video"><span></span></div>
    <h1>月亮代表我的心</h1>
    <div class="meta">演唱：小林 · 播放 12,806 次 · 鲜花 356 朵 · 发布于 2008-05-12</div>
  </div>
  <aside>
    <b>热门作品</b>
    <ol>
      <li>甜蜜蜜 — 阿青</li>
      <li>童年 — 大伟</li>
      <li>朋友 — 小雨</li>
      <li>后来 — 晓梅</li>
      <li>同桌的你 — 老周</li>
    </ol>
  </aside>
</main>
<script>
  var works = {worksId:"1142340998430352635", worksUrl:"http://127.0.0.1:${port}/media/song.mp4", singer:"小林"};
</script>
</body>
</html>
HTML
head -c 4096 /dev/zero >"$site/media/song.mp4"

python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >"$site/server.log" 2>&1 &
server_pid=$!

mkdir -p "$(dirname "$out")"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
# The window is centred on the screen (or fitted to it, when smaller); the
# clock follows a Chinese user's regional formats.
LANG=zh_CN.UTF-8 LC_ALL= XDG_RUNTIME_DIR="$runtime" QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
  QT_LOGGING_RULES="qt.webenginecontext.info=false" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 ${screen}x24 -dpi 96" bash -c '
    program="$1"; out="$2"; log="$3"
    "$program" >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 100); do
      grep -q "GET /play/" "$log" && break
      sleep 0.1
    done
    sleep 3  # the page is drawn and the address field has had its ticks
    import -window root "$out"
    kill "$app"
    wait "$app" 2>/dev/null || true
  ' _ "$program" "$out" "$site/server.log"
rm -rf "$runtime"

grep -q "GET /play/" "$site/server.log" || { echo "screenshot: the program never asked for its home page" >&2; exit 1; }
echo "screenshot: wrote $out"
