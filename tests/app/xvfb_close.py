#!/usr/bin/env python3
"""Asks a window to close as a window manager's close button does: the WM_DELETE_WINDOW message of
the WM_PROTOCOLS it takes part in, sent to the window's client.

usage: xvfb_close.py WINDOW_ID
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

import xvfb_window as window


def close(wid):
    d = display.Display()
    target = d.create_resource_object("window", int(wid, 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    if delete not in (target.get_wm_protocols() or []):
        sys.exit("FAIL: window %s does not take WM_DELETE_WINDOW" % wid)
    target.send_event(event.ClientMessage(window=target, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    d.sync()
    window.step("asked window %s to close (WM_DELETE_WINDOW)" % wid)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    close(sys.argv[1])
