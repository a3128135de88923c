#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, in a throwaway
# HOME, so keychain tests use a real Secret Service and never touch the user's own keyring.
#   with_keyring.sh COMMAND [ARGS…]
set -euo pipefail
scratch="$(mktemp -d /tmp/quillmere-keyring.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/home/.local/share"
exec dbus-run-session -- bash -c '
  eval "$(printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  eval "$(gnome-keyring-daemon --start --components=secrets)" >/dev/null
  "$@"
' _ "$@"
