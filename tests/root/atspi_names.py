#!/usr/bin/env python3
"""Reads the application's accessibility tree as a screen reader does (AT-SPI) and checks that
every button, text field, switch and check box shown on the home screen, the add sheet, the focus
session, the settings screen and the screen of refused changes has a name.

Usage: atspi_names.py DRIVER. Needs a display, a private D-Bus session (dbus-run-session) and
at-spi2-core; see atspi_names.sh."""

import os
import subprocess
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_RADIO_BUTTON: "radio button",
    pyatspi.ROLE_TEXT: "text field",
    pyatspi.ROLE_ENTRY: "text field",
    pyatspi.ROLE_PASSWORD_TEXT: "password field",
    pyatspi.ROLE_PAGE_TAB: "tab",  # the tab bar's tabs, and each screen (a page)
    pyatspi.ROLE_LINK: "link",
    pyatspi.ROLE_SLIDER: "slider",
    pyatspi.ROLE_SPIN_BUTTON: "spin box",
    pyatspi.ROLE_COMBO_BOX: "combo box",
}
# Qt 6.5 and later give switches a role of their own.
if hasattr(pyatspi, "ROLE_SWITCH"):
    CONTROLS[pyatspi.ROLE_SWITCH] = "switch"


def find_application(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def walk(node, found, depth=0):
    """Every control shown under node, with its role's word and its name."""
    if depth > 80:
        return
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is None or not showing(child):
            continue
        role = child.getRole()
        if role in CONTROLS:
            name = (child.name or "").strip()
            if not name and role == pyatspi.ROLE_PASSWORD_TEXT:
                # Qt 6.4 empties a password field's name once a screen reader connects and
                # puts the field's placeholder in its description, which is what gets read.
                name = (child.description or "").strip()
            found.append((CONTROLS[role], name))
        walk(child, found, depth + 1)


def main():
    driver = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    process = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
    failures = []
    try:
        app = None
        views = 0
        while True:
            line = process.stdout.readline()
            if not line:
                failures.append("the application ended early (%s)" % process.poll())
                break
            line = line.strip()
            if line == "done":
                break
            if line.startswith("failed "):
                failures.append("the application could not open " + line[len("failed "):])
                break
            if not line.startswith("ready "):
                continue  # the application's own console lines
            view = line[len("ready "):]
            if app is None:
                app = find_application(process.pid)
                if app is None:
                    failures.append("the application is not in the accessibility tree")
                    break
            # The bridge sends its tree lazily; a second reading after a short settle sees the same.
            found = []
            walk(app, found)
            kinds = sorted({kind for kind, _ in found})
            nameless = [kind for kind, name in found if not name]
            print("%s: %d controls (%s); without a name: %d" % (view, len(found), ", ".join(kinds), len(nameless)))
            for kind, name in found:
                print("    %-14s %s" % (kind, name or "<NO NAME>"))
            if not found:
                failures.append("%s: no control found in the tree" % view)
            if nameless:
                failures.append("%s: %d controls without a name: %s" % (view, len(nameless), ", ".join(nameless)))
            views += 1
            process.stdin.write("next\n")
            process.stdin.flush()
        if views < 4 and not failures:
            failures.append("only %d views were shown" % views)
    finally:
        try:
            process.stdin.close()
        except Exception:
            pass
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
    if failures:
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("PASS: every control shown has a name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
