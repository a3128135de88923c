#!/usr/bin/env bash
# Runs atspi_names.py on a display of its own with a private D-Bus session, where the
# accessibility bus and its registry start on demand, as on a desktop with a screen reader.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=$1
runtime=$(mktemp -d /tmp/quillmere-atspi.XXXXXX)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# Debian's own Python, where python3-pyatspi is installed.
exec "$here/../support/with_display.sh" dbus-run-session -- /usr/bin/python3 "$here/atspi_names.py" "$driver"
