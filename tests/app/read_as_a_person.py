#!/usr/bin/python3
"""Uses the installed program as a person with a screen reader would: finds its window on the
accessibility bus, presses "Check status", reads the status line, then closes the window as a
window manager does and checks that the program ended with 0.

usage: read_as_a_person.py PREFIX XPROBE
The program runs from a copy of PREFIX with no agent runtime, so its start fails and the status
line must tell why."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DEADLINE = 60


def wait_for(what, probe, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        found = probe()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit(f"FAIL: {what} not found within {deadline} s")


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for index in range(node.get_child_count()):
        try:
            yield from walk(node.get_child_at_index(index), depth + 1)
        except gi.repository.GLib.Error:
            continue


def find(root, test):
    for node in walk(root):
        try:
            if test(node):
                return node
        except gi.repository.GLib.Error:
            continue
    return None


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def element_id(node):
    attributes = node.get_attributes() or {}
    return attributes.get("id")


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text else node.get_name()


def main():
    prefix, xprobe = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    copy = os.path.join(work, "prefix")
    shutil.copytree(prefix, copy, symlinks=True)
    node = os.path.join(copy, "lib/quorvin-desktop/desktop-runtime/node/bin/node")
    os.remove(node)
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = subprocess.Popen([os.path.join(copy, "bin/quorvin-desktop")], env=dict(os.environ, HOME=home))
    try:
        app = wait_for("the application on the accessibility bus", lambda: application_of(program.pid))
        # The button's label is drawn in capitals, and read out so.
        button = wait_for("the Check status button", lambda: find(app, lambda n: n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name().casefold() == "check status"))
        heading = find(app, lambda n: n.get_role() == Atspi.Role.HEADING)
        if heading is None or text_of(heading) != "Quorvin Desktop":
            sys.exit(f"FAIL: heading is {heading and text_of(heading)!r}")
        action = button.get_action_iface()
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        action.do_action(names.index("press"))
        line = wait_for("a status line with text", lambda: find(app, lambda n: element_id(n) == "message" and text_of(n)))
        expected = "Desktop runtime node binary missing at " + node
        if text_of(line) != expected:
            sys.exit(f"FAIL: status line reads {text_of(line)!r}, expected {expected!r}")
        print("status line:", text_of(line))

        window = subprocess.run([xprobe, "wait", "Quorvin", str(DEADLINE)], capture_output=True, text=True, check=True).stdout.strip()
        subprocess.run([xprobe, "close", window], check=True)
        status = program.wait(timeout=DEADLINE)
        if status != 0:
            sys.exit(f"FAIL: the program ended with {status}")
        print("1 passed, 0 failed")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
