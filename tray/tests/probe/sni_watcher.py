#!/usr/bin/env python3
"""Plays the desktop's notification watcher on a private session bus (run under dbus-run-session):
starts the probe, sees its icon registered with its tip, activates it (a property frame opens), asks
for the context menu (Launch and Exit) and clicks Exit (the icon goes away, the probe ends)."""
import subprocess
import sys
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierItem(self, service):
        self.items.append(service)


PROBE = []


def fail(text):
    print("FAIL: " + text)
    for p in PROBE:
        p.kill()
    sys.exit(1)


def main():
    try:
        run()
    except Exception:
        for p in PROBE:
            p.kill()
        raise


def run():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(WATCHER, bus)
    watcher = Watcher(bus)
    loop = GLib.MainLoop()
    probe = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    PROBE.append(probe)
    lines = []
    cond = threading.Condition()

    def reader():
        for line in probe.stdout:
            with cond:
                lines.append(line.strip())
                cond.notify_all()

    threading.Thread(target=reader, daemon=True).start()

    def run_until(pred, what, seconds=60):
        # The loop serves the watcher's method; the time-out only guards against a hang.
        ctx = loop.get_context()
        deadline = GLib.get_monotonic_time() + seconds * 1000000
        while not pred():
            if GLib.get_monotonic_time() > deadline or probe.poll() is not None and not pred():
                fail("no " + what)
            ctx.iteration(False)
            with cond:
                cond.wait(0.01)

    def seen(prefix):
        with cond:
            return any(l.startswith(prefix) for l in lines)

    run_until(lambda: watcher.items, "registration")
    service = str(watcher.items[0])
    if not service.startswith("org.kde.StatusNotifierItem-"):
        fail("odd service name " + service)
    item = bus.get_object(service, "/StatusNotifierItem")
    props = dbus.Interface(item, PROPS)
    tooltip = props.Get(ITEM, "ToolTip")
    if str(tooltip[2]) != "Camera Properties":
        fail("tip is %r" % (tooltip[2],))
    if str(props.Get(ITEM, "Title")) != "Camera Properties":
        fail("title")
    allprops = props.GetAll(ITEM)
    for key in ("Id", "Status", "Menu", "ToolTip", "IconPixmap"):
        if key not in allprops:
            fail("GetAll lacks " + key)
    # The icon's picture: one 32x32 ARGB32 image (network byte order), partly opaque, partly clear.
    pixmaps = props.Get(ITEM, "IconPixmap")
    if len(pixmaps) != 1 or int(pixmaps[0][0]) != 32 or int(pixmaps[0][1]) != 32:
        fail("icon pixmap %r" % ([(int(p[0]), int(p[1])) for p in pixmaps],))
    data = bytes(int(b) for b in pixmaps[0][2])
    if len(data) != 32 * 32 * 4:
        fail("icon pixmap of %d bytes" % len(data))
    alphas = data[0::4]
    if 255 not in alphas or 0 not in alphas:
        fail("icon pixmap without an opaque or a clear pixel")

    dbus.Interface(item, ITEM).Activate(0, 0)
    run_until(lambda: seen("frame"), "frame after activation")
    with cond:
        frame = [l for l in lines if l.startswith("frame")][0]
    if int(frame.split()[1]) < 2:
        fail("frame with too few pages: " + frame)

    menu = dbus.Interface(bus.get_object(service, str(allprops["Menu"])), MENU)

    def labels():
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        return {str(child[1].get("label", "")): int(child[0]) for child in layout[2]}

    dbus.Interface(item, ITEM).ContextMenu(10, 10)
    run_until(lambda: len(labels()) >= 2, "menu after context-menu request")
    entries = labels()
    if "_Launch ..." not in entries or "E_xit" not in entries:
        fail("menu is %r" % entries)

    menu.Event(entries["E_xit"], "clicked", dbus.Int32(0), dbus.UInt32(0))
    try:
        code = probe.wait(timeout=60)
    except subprocess.TimeoutExpired:
        probe.kill()
        fail("probe did not end after Exit")
    if code != 0:
        fail("probe exit status %d" % code)
    if bus.name_has_owner(service):
        fail("icon still on the bus")
    del name
    print("ok")


if __name__ == "__main__":
    main()
