#!/usr/bin/env python3
"""Asks a window to close as a window manager's close button does: the WM_DELETE_WINDOW message of
the WM_PROTOCOLS it takes part in, sent to the window's client.

usage: xvfb_close.py WINDOW_ID

Every test that closes the game's window does it through close() here.
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

import xvfb_window as window


def close(wid, before_send=None):
    """Sends the close to the window and returns once the X server has taken it.

    A request that was only written to the connection (a flush) is not yet the server's: when the
    connection ends before the server has read it, a server that finds the connection closed drops
    what it had not read, and the game, never told, waits for ever. So the send is followed by a
    round trip (sync): its answer comes after the server has carried out every request before it.
    Every Python script that changes something on the X server and then ends does the same.

    before_send, when given, is called without arguments once the window is known to take the
    message, just before it is sent (a test stops the X server there)."""
    d = display.Display()
    target = d.create_resource_object("window", int(str(wid), 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    if delete not in (target.get_wm_protocols() or []):
        sys.exit("FAIL: window %s does not take WM_DELETE_WINDOW" % wid)
    if before_send:
        before_send()
    target.send_event(event.ClientMessage(window=target, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
    d.sync()
    window.step("asked window %s to close (WM_DELETE_WINDOW)" % wid)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    close(sys.argv[1])
