#!/usr/bin/env python3
"""The pointer over the game's real window when the game is in front and when another
application is, under a window manager; the system cursor is read through XFixes.

usage: xvfb_focus.py --window-manager
       xvfb_focus.py WINDOW_ID GAME_FOLDER SHOT_FOLDER

--window-manager waits until a window manager runs on the display.

Otherwise: the pointer is moved onto the title bar and the top of the board must show no part of
the game's cursor; then it rests on the board, where the game, in front, hides the system cursor
behind its own. Another X window takes the focus, twice: while it has it the system cursor must
be visible over the game's window, also after the pointer moved over the board; the game back in
front hides it again. Last, a click on EXIT (the caller checks that the game ends by itself).
"""
import sys

from Xlib import X, Xatom, Xutil, display
from Xlib.ext import xfixes  # noqa: F401  (registers the display's xfixes_ methods)

from xvfb_window import wait

def window_manager():
    d = display.Display()
    root = d.screen().root
    check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
    wait(lambda: None if root.get_full_property(check, Xatom.WINDOW) else "no window manager yet",
         "a window manager runs")


def main():
    import xvfb_game_play as play  # its arguments: the window, the game's folder, the shots
    from xvfb_window import run

    d = display.Display()
    if not d.has_extension("XFIXES"):
        sys.exit("FAIL: the X server has no XFIXES")
    d.xfixes_query_version()
    screen = d.screen()

    def cursor_visible():
        image = d.xfixes_get_cursor_image(screen.root)
        return any(pixel >> 24 for pixel in image.cursor_image)

    def hidden():
        return None if not cursor_visible() else "the system cursor is visible"

    def visible():
        return None if cursor_visible() else "the system cursor is invisible"

    def active_window():
        # None for a moment while the window manager hands the focus over (xdotool then fails).
        active = d.screen().root.get_full_property(d.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return str(active.value[0]) if active and len(active.value) and active.value[0] else "none"

    def activate(wid, what):
        run("xdotool", "windowactivate", "--sync", wid)
        wait(lambda: None if active_window() == wid else "the active window is %s" % active_window(), what)

    play.first_deal(park=False)
    activate(play.WID, "the game in front")
    # The client area's place on the screen, asked of the server: under a reparenting window
    # manager xdotool's window geometry counts the frame's offset twice.
    at = screen.root.translate_coords(d.create_resource_object("window", int(play.WID)), 0, 0)
    ox, oy = at.x, at.y

    # The pointer on the title bar above the board's top edge: the board shows no cursor there.
    # The strip is first seen with the game's cursor in it, from just below the edge.
    strip = (290, 0, 330, 24)
    run("xdotool", "mousemove", str(ox + 500), str(oy + 300))
    clear = play.until(lambda im: None, "the pointer away from the top edge").crop(strip)
    run("xdotool", "mousemove", str(ox + 300), str(oy + 2))
    play.until(lambda im: None if not play.same(im.crop(strip), clear) else "no cursor at the top edge",
               "the game's cursor at the board's top edge")
    run("xdotool", "mousemove", str(ox + 300), str(oy - 6))
    play.until(lambda im: None if play.same(im.crop(strip), clear) else "the cursor shows along the top edge",
               "no game cursor at the board's edge with the pointer on the title bar")

    # The pointer rests on the board, clear of the pieces, numbers and buttons.
    rest = (ox + 300, oy + 450)
    run("xdotool", "mousemove", str(rest[0]), str(rest[1]))
    wait(hidden, "the system cursor hidden over the board while the game is in front")

    # Another application's window, in the screen's top-right corner, clear of the pointer.
    other = screen.root.create_window(screen.width_in_pixels - 110, 10, 100, 60, 0, screen.root_depth,
                                      X.InputOutput, X.CopyFromParent, background_pixel=screen.white_pixel)
    other.set_wm_name("Another Application")
    other.set_wm_hints(flags=Xutil.InputHint, input=1)
    other.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize, x=screen.width_in_pixels - 110, y=10,
                              width=100, height=60)
    other.map()
    d.sync()
    other_id = str(other.id)

    for round in (1, 2):
        activate(other_id, "another window in front, round %d" % round)
        wait(visible, "the system cursor visible over the game's window, round %d" % round)
        run("xdotool", "mousemove", str(rest[0] + 20), str(rest[1] + 10))
        wait(visible, "still visible after the pointer moved over the board, round %d" % round)
        run("xdotool", "mousemove", str(rest[0]), str(rest[1]))
        activate(play.WID, "the game in front again, round %d" % round)
        wait(hidden, "the system cursor hidden again over the board, round %d" % round)

    other.destroy()
    d.sync()
    run("xdotool", "mousemove", str(ox + play.EXIT[0] + 20), str(oy + play.EXIT[1] + 20), "click", "1")


if __name__ == "__main__":
    if sys.argv[1:] == ["--window-manager"]:
        window_manager()
    else:
        main()
