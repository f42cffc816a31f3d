#!/usr/bin/env bash
# xvfb_shot.sh PROGRAM OUT.png: runs PROGRAM on its own Xvfb; the program
# draws its window and saves the screenshot to OUT.png. Every wait is bounded.
set -euo pipefail
program="$1"; out="$2"
mkdir -p "$(dirname "$out")"
command -v Xvfb >/dev/null || { echo "xvfb_shot: Xvfb is not installed (scripts/install-deps installs it); skipped"; exit 0; }
work="$(mktemp -d "${TMPDIR:-/tmp}/setupwiz-xvfb.XXXXXX")"
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "xvfb_shot: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb KESTREL_ROOT="$work/root"
unset QT_QPA_PLATFORMTHEME
mkdir -p "$KESTREL_ROOT"
timeout 60 "$program" "$out"
