#!/usr/bin/env python3
"""The game's window place on the screen, read from the X server, and a close as a user's.

usage: xvfb_position.py WINDOW_ID at X Y
       xvfb_position.py WINDOW_ID inside

The window's place is its outer corner: the corner of the frame a window manager put around it
(the client area less the frame's extents it announces), or the client area's own corner without
one. "at" waits until the window is at X, Y; "inside" until its whole outer rectangle lies on the
screen. Then the window is asked to close as a user's close button does (xvfb_close.close), and
the outer rectangle it had is printed as "X Y WIDTH HEIGHT" (the caller checks what the game
wrote back).
"""
import sys

from Xlib import Xatom, display

from xvfb_close import close
from xvfb_window import step, wait

WID = int(sys.argv[1])
MODE = sys.argv[2]

d = display.Display()
root = d.screen().root
game = d.create_resource_object("window", WID)
EXTENTS = d.intern_atom("_NET_FRAME_EXTENTS")


def outer():
    """The window's outer rectangle on the screen: left, top, right, bottom."""
    size = game.get_geometry()
    at = root.translate_coords(game, 0, 0)
    frame = game.get_full_property(EXTENTS, Xatom.CARDINAL)
    left, right, top, bottom = frame.value if frame else (0, 0, 0, 0)
    return at.x - left, at.y - top, at.x + size.width + right, at.y + size.height + bottom


def show(r):
    return "%dx%d at %d,%d" % (r[2] - r[0], r[3] - r[1], r[0], r[1])


screen = root.get_geometry()
if MODE == "at":
    corner = (int(sys.argv[3]), int(sys.argv[4]))
    place = wait(lambda r: None if r[:2] == corner else "the window is " + show(r),
                 "the window's outer corner at %d,%d" % corner, outer)
else:
    def on_screen(r):
        inside = r[0] >= 0 and r[1] >= 0 and r[2] <= screen.width and r[3] <= screen.height
        return None if inside else "the window is " + show(r)
    place = wait(on_screen, "the whole window on the %dx%d screen" % (screen.width, screen.height), outer)
step("the window is %s; closing it" % show(place))
close(WID)
print(place[0], place[1], place[2] - place[0], place[3] - place[1])
