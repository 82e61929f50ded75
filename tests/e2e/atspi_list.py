#!/usr/bin/python3
"""The day list of Quorvel's popover as a screen reader sees it, through AT-SPI.

Finds the list named argv[2] in the application named argv[1] and prints its children as
"count|N", then "item|i|role|name|states" for each. Then it does the "click" action of the
child at index argv[3] (negative: from the end) and, once that child shows as expanded,
prints it again as "after|i|role|name|states". Exits 0 when all that was done, 1 when the
list was not found within the time, 2 when the action failed or changed nothing.
"""
import sys
import time

import pyatspi

APP, LIST, CLICK = sys.argv[1], sys.argv[2], int(sys.argv[3])
STATES = {
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_EXPANDED: "expanded",
    pyatspi.STATE_EXPANDABLE: "expandable",
}


def described(node):
    states = node.getState()
    shown = ",".join(v for k, v in STATES.items() if states.contains(k))
    return f"{node.getRoleName()}|{node.name or ''}|{shown}"


def find(node, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.getRoleName() == "list" and node.name == LIST:
            return node
        count = node.childCount
    except Exception:  # an object that went away under the walk
        return None
    for i in range(count):
        try:
            found = find(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def find_list():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == APP:
            return find(app)
    return None


def main():
    deadline = time.monotonic() + 30
    found = find_list()
    while found is None and time.monotonic() < deadline:
        time.sleep(0.5)
        found = find_list()
    if found is None:
        print("no list named " + LIST, flush=True)
        return 1
    count = found.childCount
    print(f"count|{count}", flush=True)
    for i in range(count):
        print(f"item|{i}|" + described(found.getChildAtIndex(i)), flush=True)
    index = CLICK if CLICK >= 0 else count + CLICK
    target = found.getChildAtIndex(index)
    action = target.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "click" not in names or not action.doAction(names.index("click")):
        print("actions: " + ",".join(names), flush=True)
        return 2
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        time.sleep(0.2)
        try:
            target = found.getChildAtIndex(index)
            if target.getState().contains(pyatspi.STATE_EXPANDED):
                print(f"after|{index}|" + described(target), flush=True)
                return 0
        except Exception:
            continue
    print(f"after|{index}|" + described(found.getChildAtIndex(index)), flush=True)
    return 2


sys.exit(main())
