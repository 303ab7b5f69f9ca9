#!/usr/bin/env bash
# Runs the game in a scratch run directory and checks what a player sees:
# the window and its size, a clean close, and the first start without config.ini.
set -uo pipefail
game=$(realpath "$1")
settings=$(realpath "$2")
xclose=$(realpath "$3")
data=$(realpath "$4")
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
[ -x "$(dirname "$game")/zelvikfootball-settings" ] || { echo "the settings program must lie beside the game"; exit 1; }

run=$(mktemp -d)
broken=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$run" "$broken"' EXIT
cd "$run"
ln -s "$data" Data
failures=0
pid=""
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits (at most 30 s) for the game's window and prints its id.
wait_window() {
  for _ in $(seq 300); do
    id=$(xdotool search --all --pid "$pid" --name '^ZelvikGames$' 2>/dev/null | head -1)
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then echo "$id"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits (at most 30 s) for the game to end and sets code.
wait_exit() {
  for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; return 0; fi
    sleep 0.1
  done
  kill -9 "$pid"; wait "$pid"; code=killed
  return 1
}

client_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# Starts the game, checks the window size, closes it and checks the exit.
play_and_close() {
  local want=$1 what=$2
  "$game" >game.out 2>&1 &
  pid=$!
  id=$(wait_window)
  if [ -z "$id" ]; then
    fail "$what: no window appeared"; cat game.out
    # The game's own reason (the video system's error, say) is in its log.
    sed -e 's/<[^>]*>//g' log.html 2>/dev/null | tail -n 8
    kill -9 "$pid" 2>/dev/null; return
  fi
  size=$(client_size "$id")
  [ "$size" = "$want" ] || fail "$what: client area $size, expected $want"
  "$xclose" "$id" || fail "$what: could not send WM_DELETE_WINDOW"
  wait_exit || fail "$what: the game did not end after the close request"
  [ "$code" = 0 ] || { fail "$what: exit code $code after close, expected 0"; cat game.out; }
  last=$(tail -n 1 log.html)
  [[ "$last" =~ ^"<b>"$'\t'"Closed at: "[0-9]{2}:[0-9]{2}:[0-9]{2}"<br></b></font> </body> </html>"$ ]] ||
    fail "$what: log.html does not end with the footer: $last"
  [ -f log_phys.html ] || fail "$what: log_phys.html missing"
}

echo "width = 1024" >config.ini
play_and_close 1024x600 "width = 1024"

# No display: the window cannot be made; both boxes, exit code -1.
(unset DISPLAY; timeout 60 "$game" >game.out 2>&1)
code=$?
[ "$code" = 255 ] || fail "without a display: exit code $code, expected 255"
grep -q 'Failed To Register The Window Class.' game.out || fail "without a display: first box missing"
grep -q 'Error Registering Window Class!' game.out || fail "without a display: second box missing"

# Garbage instead of settings: the defaults, not a crash.
head -c 200000 /dev/urandom >config.ini
play_and_close 800x600 "binary config.ini"

# No config.ini: exit code 1, the settings program writes one the next start accepts.
rm -f config.ini
"$game" >game.out 2>&1 &
pid=$!
wait_exit
[ "$code" = 1 ] || fail "without config.ini: exit code $code, expected 1"
grep -q "Couldn't open file: config.ini" log.html || fail "without config.ini: log.html lacks the error line"
for _ in $(seq 100); do [ -s config.ini ] && grep -q '^Restitution' config.ini && break; sleep 0.1; done
[ -s config.ini ] || fail "the settings program wrote no config.ini"
play_and_close 800x600 "config.ini written by the settings program"

# A shader that does not compile: the error box, and a failure status for
# whoever started the game (a launcher, a script), not 0.
mkdir "$broken/Data"
for f in "$data"/*; do [ "$(basename "$f")" = shaders ] || ln -s "$f" "$broken/Data/"; done
cp -r "$data/shaders" "$broken/Data/shaders"
echo "this is not glsl;" >>"$broken/Data/shaders/Texture.glsl"
cp config.ini "$broken/"
(cd "$broken" && timeout 120 "$game" >game.out 2>&1)
code=$?
[ "$code" = 255 ] || fail "broken shader: exit code $code, expected 255"
grep -q 'The compile returned an error' "$broken/game.out" || { fail "broken shader: no compile error box"; cat "$broken/game.out"; }

if [ "$failures" -eq 0 ]; then echo "1 passed, 0 failed"; exit 0; fi
echo "0 passed, 1 failed"
exit 1
