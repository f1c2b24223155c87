#!/usr/bin/env bash
# Runs a test program on the X display it is given (by xvfb-run) under a
# window manager, openbox, so that its windows get a title bar and a frame
# as on a desktop. The program starts once the window manager has said it
# runs (_NET_SUPPORTING_WM_CHECK on the root window).
#
# Usage: with_window_manager.sh program [arguments...]
set -euo pipefail

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
for _ in $(seq 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with_window_manager: openbox did not start" >&2
    exit 1
  fi
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || {
  echo "with_window_manager: openbox did not say it runs" >&2
  exit 1
}
"$@"
