#!/usr/bin/env bash
# Runs a UI test on an X display of its own (Xvfb with OpenGL through Mesa). Tests that run side
# by side on one X server take the keyboard focus from each other's windows, and a window that
# has lost it no longer receives its shortcuts: a key a test sends can be lost that way.
set -uo pipefail

dir=$(mktemp -d /tmp/quillmere-display.XXXXXX)
mkfifo "$dir/number"
# -displayfd: the server picks a free display itself and writes its number, so tests that start
# together never race for one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
if ! read -r -t 30 number <"$dir/number"; then
  echo "with_display.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset XAUTHORITY
"$@"
