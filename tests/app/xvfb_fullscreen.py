#!/usr/bin/env python3
"""Full screen on a screen larger than the board, under a window manager.

usage: xvfb_fullscreen.py WINDOW_ID GAME_FOLDER SHOT_FOLDER windowed|started

windowed: the game starts in a window; the board it shows there is kept (GAME_FOLDER/board.png)
and Alt+Enter switches to full screen. started: the game starts in full screen, and the board
kept by an earlier windowed run is the reference.

In full screen the game's window must cover the screen, and the screen must show the whole board
scaled as far as the screen allows with its proportions kept, centred between black borders:
each edge of the board (top rows, bottom rows, both sides) where the scaled board puts it. A
click on a piece, at its place on the screen, must turn that piece and no other. Alt+Enter then
gives a window whose client area is the board's size again, showing the turned piece. Last, a
click on EXIT (the caller checks that the game ends by itself).

Every expectation is polled on fresh screenshots until it holds or a timeout passes.
"""
import os
import subprocess
import sys

from PIL import Image, ImageChops, ImageStat
from Xlib import display

import xvfb_game_play as play  # its arguments: the window, the game's folder, the shots
import xvfb_window as window
from xvfb_window import run

MODE = sys.argv[4]
BOARD = (int(play.CFG["SCR_LX"]), int(play.CFG["SCR_LY"]))
TIMEOUT = play.TIMEOUT
REFERENCE = os.path.join(play.GAME, "board.png")
SHOT = os.path.join(play.GAME, "screen.png")

d = display.Display()
root = d.screen().root
game = d.create_resource_object("window", int(play.WID))


def client_area():
    """The game window's client area on the screen, asked of the server: x, y, width, height."""
    size = game.get_geometry()
    at = root.translate_coords(game, 0, 0)
    return at.x, at.y, size.width, size.height


def screen_shot():
    run("import", "-window", "root", SHOT)
    with Image.open(SHOT) as img:
        return img.convert("RGB")


def wait(check, what, read=screen_shot):
    """Polls check(value) on fresh values until it gives no complaint; fails after TIMEOUT."""
    return window.wait(check, what, read,
                       lambda _: screen_shot().save(os.path.join(play.SHOTS, "xvfb_fullscreen_failed.png")))


def active_window():
    answer = subprocess.run(("xdotool", "getactivewindow"), capture_output=True, text=True, timeout=TIMEOUT)
    return answer.stdout.strip() or "none"


def press_alt_enter(what):
    run("xdotool", "windowactivate", play.WID)
    wait(lambda active: None if active == play.WID else "the active window is %s" % active,
         "the game in front, " + what, active_window)
    run("xdotool", "key", "alt+Return")


SCREEN_W, SCREEN_H = (int(v) for v in run("xdotool", "getdisplaygeometry").split())
if SCREEN_W <= BOARD[0] or SCREEN_H <= BOARD[1]:
    sys.exit("FAIL: the screen is %dx%d, not larger than the board" % (SCREEN_W, SCREEN_H))
# The board scaled as far as the screen allows with its proportions kept, and centred.
if SCREEN_W * BOARD[1] <= SCREEN_H * BOARD[0]:
    SCALED = (SCREEN_W, BOARD[1] * SCREEN_W // BOARD[0])
else:
    SCALED = (BOARD[0] * SCREEN_H // BOARD[1], SCREEN_H)
ORIGIN = ((SCREEN_W - SCALED[0]) // 2, (SCREEN_H - SCALED[1]) // 2)


def on_screen(x, y):
    """Where the board's point (x, y) shows on the screen."""
    return ORIGIN[0] + x * SCALED[0] // BOARD[0], ORIGIN[1] + y * SCALED[1] // BOARD[1]


def screen_box(box):
    left, top = on_screen(box[0], box[1])
    right, bottom = on_screen(box[2], box[3])
    return left, top, right, bottom


def differs(a, b):
    return max(ImageStat.Stat(ImageChops.difference(a, b)).mean)


# Parts of the board that must show, in board coordinates: its edges and the whole.
EDGE = 40
PARTS = (("top rows", (0, 0, BOARD[0], EDGE)), ("bottom rows", (0, BOARD[1] - EDGE, BOARD[0], BOARD[1])),
         ("left side", (0, 0, EDGE, BOARD[1])), ("right side", (BOARD[0] - EDGE, 0, BOARD[0], BOARD[1])),
         ("whole board", (0, 0, BOARD[0], BOARD[1])))


def whole_board(reference):
    expected = Image.new("RGB", (SCREEN_W, SCREEN_H))
    expected.paste(reference.resize(SCALED, Image.NEAREST), ORIGIN)

    def check(img):
        for name, box in PARTS:
            area = screen_box(box)
            off = differs(img.crop(area), expected.crop(area))
            if off > 6.0:
                return "the board's %s differ from the scaled board by %.1f at %s" % (name, off, area)
        for name, area in (("top", (0, 0, SCREEN_W, ORIGIN[1])),
                           ("bottom", (0, ORIGIN[1] + SCALED[1], SCREEN_W, SCREEN_H)),
                           ("left", (0, 0, ORIGIN[0], SCREEN_H)),
                           ("right", (ORIGIN[0] + SCALED[0], 0, SCREEN_W, SCREEN_H))):
            if area[0] < area[2] and area[1] < area[3]:
                brightest = max(hi for _, hi in img.crop(area).getextrema())
                if brightest > 8:
                    return "the %s border is not black (a pixel of %d at %s)" % (name, brightest, area)
        return None
    return check


def face_box(j):
    x, y = play.PIECES[j]
    return screen_box((x + 8, y + 8, x + 48, y + 48))


def full_screen(reference):
    """Waits for full screen; a piece clicked at its place on the screen turns, alone."""
    wait(lambda at: None if at == (0, 0, SCREEN_W, SCREEN_H) else "the client area is %dx%d at %d,%d" %
         (at[2], at[3], at[0], at[1]), "the window covers the %dx%d screen" % (SCREEN_W, SCREEN_H), client_area)
    # The pointer in the screen's corner, on the black border: no cursor covers the board.
    run("xdotool", "mousemove", str(SCREEN_W - 1), str(SCREEN_H - 1))
    img = wait(whole_board(reference), "the whole board scaled by %d/%d, proportions kept, at %d,%d"
               % (SCALED[0], BOARD[0], ORIGIN[0], ORIGIN[1]))
    img.save(os.path.join(play.SHOTS, "xvfb_fullscreen_%s.png" % MODE))
    faces = [img.crop(face_box(j)) for j in range(len(play.PIECES))]

    # The piece at the bottom right, where a pointer scaled or placed wrong is the farthest off.
    target = max(range(len(play.PIECES)), key=lambda j: play.PIECES[j][0] + play.PIECES[j][1])
    x, y = play.PIECES[target]
    run("xdotool", "mousemove", *map(str, on_screen(x + 52, y + 52)), "click", "1")

    def turned(im):
        for j, before in enumerate(faces):
            moved = differs(im.crop(face_box(j)), before) > 3.0
            if j == target and not moved:
                return "piece %d is still face down" % j
            if j != target and moved:
                return "piece %d changed" % j
        return None
    img = wait(turned, "a click on piece %d at its place on the screen turns it, and only it" % target)
    return target, img


def back_to_window(target):
    press_alt_enter("full screen")
    ox, oy, _, _ = wait(lambda at: None if at[2:] == BOARD else "the client area is %dx%d" % at[2:],
                        "a %dx%d client area after Alt+Enter" % BOARD, client_area)
    # The pointer off the window, so that no cursor covers a piece.
    corners = ((0, 0), (SCREEN_W - 1, 0), (0, SCREEN_H - 1), (SCREEN_W - 1, SCREEN_H - 1))
    outside = next(c for c in corners if not (ox <= c[0] < ox + BOARD[0] and oy <= c[1] < oy + BOARD[1]))
    run("xdotool", "mousemove", *map(str, outside))

    def shows(im):
        if im.size != BOARD:
            return "the window is %dx%d" % im.size
        back = play.face(im, 0 if target else 1)
        for j in range(len(play.PIECES)):
            if play.same(play.face(im, j), back) == (j == target):
                return "piece %d %s" % (j, "is face down" if j == target else "is not face down")
        return None
    play.until(shows, "the window shows the board with piece %d turned" % target)
    # Where the window is now that it shows its picture (the window manager may have moved it
    # after giving it its size).
    ox, oy, _, _ = client_area()
    run("xdotool", "mousemove", str(ox + play.EXIT[0] + 20), str(oy + play.EXIT[1] + 20), "click", "1")


def main():
    if MODE == "windowed":
        play.first_deal(park=False)
        reference = play.shot()
        reference.save(REFERENCE)
        press_alt_enter("in a window")
    else:
        with Image.open(REFERENCE) as img:
            reference = img.convert("RGB")
    target, _ = full_screen(reference)
    back_to_window(target)


if __name__ == "__main__":
    main()
