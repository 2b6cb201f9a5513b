#!/usr/bin/python3
"""What a screen reader meets in the program, read through the AT-SPI bus.

  atspi_tree.py dump PID            every object of the program's tree, one a line
  atspi_tree.py check PID           the checks below on the windows shown; exit 1 on a fault
  atspi_tree.py watch PID SECONDS   prints the window and focus events of the program
                                    (one a line, "EVENT ROLE NAME") for SECONDS seconds,
                                    after a line "listening"

The checks: each window shown is a frame, a dialog or an alert, as its
caption says it should be; no object has an empty name; no object is said to
be showing unless some of it lies on its window; no control is said to be
showing in a window that is hidden (rows of lists aside: Qt's own).
"""
import sys

import pyatspi
from gi.repository import GLib

# Captions and the role a screen reader should announce each window with.
WINDOW_ROLES = {
    "Тикалон": "frame",
    "Свёрнутый": "frame",
    "Переодические звонки": "frame",
    "Время звонков": "dialog",
    "Выбор мелодии": "dialog",
    "Ошибка": "alert",
    "Ошибка чтения диска": "alert",
}


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def extents(obj):
    try:
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        return None


def children(obj):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(obj, depth=0):
    yield obj, depth
    for child in children(obj):
        yield from walk(child, depth + 1)


def describe(obj):
    return f"{obj.getRoleName()} {obj.name!r}"


def overlaps(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x < ox + ow and ox < x + w and y < oy + oh and oy < y + h


def dump(app):
    for obj, depth in walk(app):
        shown = sorted(states(obj) & {"showing", "visible", "focused", "active", "focusable", "checked"})
        print("  " * depth + f"{describe(obj)} {shown} {extents(obj)}")


def check(app):
    faults = []
    windows = 0
    for window in children(app):
        window_states = states(window)
        shown = "showing" in window_states
        if shown:
            windows += 1
            role = window.getRoleName()
            expected = WINDOW_ROLES.get(window.name)
            if expected is None:
                faults.append(f"a window nobody expects: {describe(window)}")
            elif role != expected:
                faults.append(f"window {window.name!r} is a {role}, not a {expected}")
        bounds = extents(window)
        for obj, _ in walk(window):
            if not (obj.name or "").strip():
                faults.append(f"unnamed {obj.getRoleName()} in {window.name!r}")
            if obj is window or "showing" not in states(obj):
                continue
            # Qt judges the rows of a list by their place alone, also in a
            # hidden window; a screen reader passes a window by that is not
            # showing, rows and all.
            if not shown:
                if not obj.getRoleName().endswith("cell") and obj.getRoleName() != "list item":
                    faults.append(f"{describe(obj)} showing in the hidden window {window.name!r}")
            elif bounds and extents(obj) and not overlaps(extents(obj), bounds):
                faults.append(f"{describe(obj)} showing at {extents(obj)}, off its window {bounds}")
    if windows == 0:
        faults.append("no window shown")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def watch(app, seconds):
    pid = app.get_process_id()
    loop = GLib.MainLoop()

    def heard(event):
        source = event.source
        try:
            if source.get_process_id() != pid:
                return
            if event.type.startswith("object:state-changed:focused") and not event.detail1:
                return
            print(f"{event.type} {source.getRoleName()} {source.name}", flush=True)
        except Exception:  # an object gone by the time it is read
            pass

    for kind in ("window:activate", "object:state-changed:focused", "focus:"):
        pyatspi.Registry.registerEventListener(heard, kind)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    print("listening", flush=True)
    # pyatspi's own loop would never end; the events come through GLib's.
    loop.run()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, pid = sys.argv[1], int(sys.argv[2])
    app = application(pid)
    if app is None:
        print(f"no program with pid {pid} on the accessibility bus", file=sys.stderr)
        return 1
    if command == "dump":
        dump(app)
        return 0
    if command == "check":
        return check(app)
    if command == "watch":
        watch(app, float(sys.argv[3]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
