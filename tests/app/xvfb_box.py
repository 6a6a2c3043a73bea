#!/usr/bin/env python3
"""Closes a box through the window manager, as its frame's close button does.

usage: xvfb_box.py wm-close WINDOW_ID

Waits until the window manager manages the window (it has put WM_STATE on it) and the window takes
WM_DELETE_WINDOW, then asks the window manager to close it with _NET_CLOSE_WINDOW; the window
manager sends the window its WM_DELETE_WINDOW (one that did not take it would be killed instead,
which is not a close). Returns once the X server has taken the request (see xvfb_close.close).
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

from xvfb_window import step, wait


def wm_close(wid):
    d = display.Display()
    root = d.screen().root
    target = d.create_resource_object("window", int(str(wid), 0))
    wm_state = d.intern_atom("WM_STATE")
    delete = d.intern_atom("WM_DELETE_WINDOW")

    def managed():
        try:
            state = target.get_full_property(wm_state, X.AnyPropertyType)
            protocols = target.get_wm_protocols() or []
        except Exception:  # the window went meanwhile: no complaint can become true
            return "window %s is gone" % wid
        if not state or not len(state.value):
            return "the window manager has not taken window %s" % wid
        if delete not in protocols:
            return "window %s does not take WM_DELETE_WINDOW" % wid
        return None

    wait(managed, "the window manager manages window %s, which takes WM_DELETE_WINDOW" % wid)
    # Source 2: asked for by the user through a pager or the like, which a window manager obeys.
    close = event.ClientMessage(window=target, client_type=d.intern_atom("_NET_CLOSE_WINDOW"),
                                data=(32, [X.CurrentTime, 2, 0, 0, 0]))
    root.send_event(close, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.sync()
    step("asked the window manager to close window %s (_NET_CLOSE_WINDOW)" % wid)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "wm-close":
        sys.exit(__doc__)
    wm_close(sys.argv[2])
