#!/usr/bin/env bash
# xvfb_pages.sh BIN: portwiz as a child process on an X server of its own
# (run by tests/support/xvfb-run inside a network namespace by netns-run):
# "-guitest" reaches every page with Alt+Right, one screenshot per page in
# $KESTREL_SCREENSHOT_DIR; a second start ends at once with 0 and gives the
# focus back to the first window. Every wait is bounded.
set -euo pipefail
bin="$1"; shots="${KESTREL_SCREENSHOT_DIR:?run me through tests/support/xvfb-run --screenshots}"
work="$(mktemp -d "${TMPDIR:-/tmp}/portwiz-xvfb.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "xvfb_pages: $*" >&2; exit 1; }

command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-deps installs it)"
export KESTREL_ROOT="$work/root" XDG_RUNTIME_DIR="$work/xdg"
mkdir -p "$KESTREL_ROOT"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

"$bin/portwiz" -guitest >"$work/portwiz.out" 2>&1 &
first=$!
pids+=($first)
window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name '^NAT Manager - GuiTest$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  kill -0 "$first" 2>/dev/null || fail "portwiz ended: $(cat "$work/portwiz.out")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window"
xdotool windowfocus --sync "$window"

pages=(welcome licence discover select-device not-found nat-list save failed completion)
previous=""
for i in "${!pages[@]}"; do
  name="$(printf '%02d' $((i + 1)))-${pages[$i]}"
  args=(--out "$shots/xvfb-$name.png" --timeout 10000)
  [ -n "$previous" ] && args+=(--differs-from "$previous")
  "$bin/portwiz-shot" "${args[@]}" || fail "page ${pages[$i]} did not show"
  previous="$shots/xvfb-$name.png"
  if [ $((i + 1)) -lt ${#pages[@]} ]; then
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers alt+Right
  fi
done

# A second start: exit code 0 at once, and the first window has the focus
# again. The focus goes to the root window first; the pointer then passes
# over the wizard, as a user's would, so that the program's next focus
# request carries a time after that change (X ignores older ones, and no
# window manager stands in between here).
root="$(xdotool search --maxdepth 0 --name '' | head -n1)"
xdotool windowfocus --sync "$root"
[ "$(xdotool getwindowfocus)" != "$window" ] || fail "the focus did not leave the window"
xdotool mousemove --sync --window "$window" 30 30
status=0
timeout 20 "$bin/portwiz" -guitest >"$work/second.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$work/second.out")"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
for _ in $(seq 50); do
  [ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$window" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowfocus 2>/dev/null || true)" = "$window" ] || fail "the first window did not get the focus back"

# A start-up check that fails ends with a non-zero code: a copy of the
# program in a folder without its port map asks for the file; No ends it.
mkdir -p "$work/bare"
cp "$bin/portwiz" "$work/bare/portwiz"
KESTREL_ROOT="$work/root-bare" "$work/bare/portwiz" >"$work/bare.out" 2>&1 &
bare=$!
pids+=($bare)
box=""
for _ in $(seq 100); do
  for w in $(xdotool search --onlyvisible --name '^NAT Manager$' 2>/dev/null); do
    [ "$w" != "$window" ] && box="$w"
  done
  [ -n "$box" ] && break
  kill -0 "$bare" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || fail "no message about the missing port map"
"$bin/portwiz-shot" --out "$shots/xvfb-10-missing-map.png" --settle 300 --timeout 10000 || true
xdotool windowfocus --sync "$box"
xdotool key Escape # No
status=0
for _ in $(seq 100); do kill -0 "$bare" 2>/dev/null || break; sleep 0.1; done
wait "$bare" || status=$?
[ "$status" = 1 ] || fail "a failed start-up check ended with $status, not 1"
echo "xvfb_pages: ${#pages[@]} pages shown, second start raised the first, a failed check ended with 1"
