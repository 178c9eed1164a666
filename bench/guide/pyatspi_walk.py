# The comparison walk: pyatspi reads the same menus the guide reads (every menu of the menu
# bar and its direct submenus: role, name, key binding), and prints the milliseconds it took.
import sys
import time

import pyatspi

pid = int(sys.argv[1])
start = time.monotonic()
app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid)


def find_bar(node, depth):
    if depth > 5:
        return None
    for child in node:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_MENU_BAR:
            return child
        found = find_bar(child, depth + 1)
        if found:
            return found
    return None


items = 0


def walk(node, depth):
    global items
    for child in node:
        role = child.getRole()
        if role in (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU):
            walk(child, depth)
        elif role in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM):
            name = child.name
            try:
                action = child.queryAction()
                binding = action.getKeyBinding(0) if action.nActions else ""
            except NotImplementedError:
                binding = ""
            if name:
                items += 1
            if depth == 0:
                walk(child, 1)


bar = find_bar(app, 0)
for entry in bar:
    walk(entry, 0)
print("%d %.1f" % (items, (time.monotonic() - start) * 1000))
