#!/usr/bin/python3
"""What a screen reader sees of Quorvel's popover, through AT-SPI.

Walks the accessible tree of the application named in argv[1] and prints every object as
"role|name|states" (indented by depth). Then, listening to the bus, it opens the first list
item by its action and presses Tab (xdotool), printing the events that came as
"event|type|detail|role|name"; walks the tree again; and does the "click" action of the
first push button whose name starts with argv[2]. Exits 0 once that action was done, 1 when
the button was not found within the time, 2 when an action failed.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP, PREFIX = sys.argv[1], sys.argv[2]
STATES = {
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_EXPANDED: "expanded",
    pyatspi.STATE_EXPANDABLE: "expandable",
}


def walk(node, depth, lines, found):
    try:
        role = node.getRoleName()
        name = node.name or ""
        states = node.getState()
        shown = ",".join(v for k, v in STATES.items() if states.contains(k))
    except Exception:  # an object that went away under the walk
        return
    lines.append("  " * depth + f"{role}|{name}|{shown}")
    if role == "push button" and name.startswith(PREFIX) and not found:
        found.append(node)
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            walk(child, depth + 1, lines, found)


def click(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "click" not in names:
        print("actions: " + ",".join(names), flush=True)
        return False
    return bool(action.doAction(names.index("click")))


def first(node, role):
    if node.getRoleName() == role:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = first(child, role) if child is not None else None
        if found is not None:
            return found
    return None


def listen(app):
    events = []

    def heard(e):
        try:
            events.append(f"event|{e.type}|{e.detail1}|{e.source.getRoleName()}|{e.source.name}")
        except Exception:
            events.append(f"event|{e.type}|{e.detail1}|?|?")

    kinds = ["object:state-changed:expanded", "object:state-changed:focused",
             "object:property-change:accessible-name"]
    pyatspi.Registry.registerEventListener(heard, *kinds)
    item = first(app, "list item")
    ok = [item is not None]

    def expand():
        ok[0] = ok[0] and click(item)
        return False

    def tab():
        subprocess.run(["xdotool", "key", "Tab"], check=False)
        return False

    def stop():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(300, expand)
    GLib.timeout_add(1800, tab)
    GLib.timeout_add(4000, stop)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(heard, *kinds)
    print("\n".join(events), flush=True)
    return ok[0]


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        apps.append(app.name if app is not None else "?")
        if app is not None and (app.name or "").lower() == APP:
            return app, apps
    return None, apps


def main():
    deadline = time.monotonic() + 30
    while True:
        app, apps = find_app()
        lines, found = [], []
        if app is not None:
            walk(app, 0, lines, found)
        if found or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    print("\n".join(lines), flush=True)
    if not found:
        print("applications: " + ",".join(apps), flush=True)
        return 1
    if not listen(app):
        return 2
    lines, found = [], []
    walk(app, 0, lines, found)
    print("\n".join(lines), flush=True)
    if not found:
        return 1
    return 0 if click(found[0]) else 2


sys.exit(main())
