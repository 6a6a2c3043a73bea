#!/usr/bin/env python3
"""Waits on and answers what the game shows under Xvfb while it starts or ends.

usage: xvfb_ending.py shown WINDOW_ID
         waits until the report box shows its buttons (it is drawn and reads its input)
       xvfb_ending.py press WINDOW_ID BUTTON
         waits until the report box shows its buttons and clicks button BUTTON, counted from the
         left from 0 (-1 is the rightmost)
       xvfb_ending.py win WINDOW_ID
         plays the deal of one pair (pieces.txt of the working folder lays out two pieces): clicks
         the first piece, waits for its selection ring, clicks the second and waits until the
         victory picture is shown
       xvfb_ending.py new WINDOW_ID
         clicks NEW GAME

The game's files (pellimo.cfg, pieces.txt, DATA) are read from the working folder. Each wait polls
fresh screenshots until it holds or $XVFB_WAIT seconds (60) pass, so a slow machine only takes
longer; a wait that fails leaves the last screenshot as xvfb_ending_failed.png in $ENDING_SHOTS
(when set). Every step and wait goes to the step log (xvfb_window.step).
"""
import os
import sys
import tempfile

from PIL import Image, ImageChops

import xvfb_window as window
from xvfb_window import run

TIMEOUT = window.TIMEOUT
SHOT = os.path.join(tempfile.gettempdir(), "xvfb_ending_%d.png" % os.getpid())
PIECE = 64
RING = (255, 230, 40)  # the selection ring's colour


def shot(wid):
    try:
        return window.shot(wid, SHOT)
    except Exception:  # not mapped or not drawn yet
        return None


def ok(text):
    print("ok:", text, flush=True)
    window.step("ok: " + text)


def until(find, waiting, what):
    """Polls find() until it gives something other than None; fails with `what` after TIMEOUT."""
    def failed(_):
        shots = os.environ.get("ENDING_SHOTS")
        if shots and os.path.exists(SHOT):
            Image.open(SHOT).save(os.path.join(shots, "xvfb_ending_failed.png"))
    return window.wait(lambda found: None if found is not None else "%s within %g s" % (what, TIMEOUT),
                       waiting, find, failed)


def config():
    keys = {}
    with open("pellimo.cfg") as f:
        for line in f:
            name, _, value = line.strip().partition(" = ")
            keys[name] = value
    return keys


def layout():
    with open("pieces.txt") as f:
        numbers = [int(v) for v in f.read().split()]
    return [(numbers[1 + 2 * i], numbers[2 + 2 * i]) for i in range(numbers[0])]


def click(wid, x, y):
    """A tap (press and release) at (x, y) of the window's client area."""
    x0, y0, _, _ = window.geometry(wid)
    run("xdotool", "mousemove", str(x0 + x), str(y0 + y), "click", "1")


def near(rgb, want, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


def ringed(wid, piece):
    """The selection ring is drawn around the piece at `piece` (its left side, beside the piece)."""
    img = shot(wid)
    x, y = piece
    return True if img is not None and near(img.getpixel((x - 1, y + PIECE // 2)), RING) else None


def levels(img):
    """The picture at the window's 16-bit depth: 5 bits of red, 6 of green, 5 of blue."""
    r, g, b = img.split()
    return Image.merge("RGB", (r.point(lambda v: v >> 3), g.point(lambda v: v >> 2), b.point(lambda v: v >> 3)))


def victory(wid, at, picture):
    """The victory picture is shown at `at`: all but a few of its pixels, at the window's depth,
    within a level of the window's (the cursor may cover some)."""
    img = shot(wid)
    if img is None:
        return None
    x, y = at
    shown = img.crop((x, y, x + picture.width, y + picture.height))
    r, g, b = ImageChops.difference(levels(shown), levels(picture)).split()
    differs = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v > 1 else 0)
    return True if differs.histogram()[255] < picture.width * picture.height // 100 else None


def win(wid):
    """Plays the one pair of the deal: the game is won."""
    cfg = config()
    first, second = layout()
    at = (int(cfg["game_win_x"]), int(cfg["game_win_y"]))
    with Image.open(os.path.join("DATA", "gamewin.bmp")) as img:
        picture = img.convert("RGB")
    # The game reads where the pointer is at its next frame: each click waits until it was taken.
    click(wid, first[0] + PIECE // 2, first[1] + PIECE // 2)
    until(lambda: ringed(wid, first), "the first piece's selection ring", "the first piece was not selected")
    ok("the first piece selected")
    click(wid, second[0] + PIECE // 2, second[1] + PIECE // 2)
    until(lambda: victory(wid, at, picture), "the victory picture", "the pair did not win the game")
    ok("the pair played, the game won")


def runs(img, y, background):
    """The stretches of row y, at least 30 pixels long, that differ from the background."""
    width = img.size[0]
    found, start = [], None
    for x in range(width + 1):
        differs = x < width and img.getpixel((x, y)) != background
        if differs and start is None:
            start = x
        elif not differs and start is not None:
            if x - start >= 30:
                found.append((start, x))
            start = None
    return found


def buttons(wid):
    """The buttons of a box, left to right, as (left, right, y) in the box: the stretches that differ
    from the box's background (its corner) across the middle of the lowest ones, below the text."""
    img = shot(wid)
    if img is None:
        return None
    height = img.size[1]
    background = img.getpixel((1, 1))
    for bottom in range(height - 1, height // 2, -1):
        lowest = runs(img, bottom, background)
        if lowest:
            x = (lowest[0][0] + lowest[0][1]) // 2
            top = bottom
            while top > 0 and img.getpixel((x, top - 1)) != background:
                top -= 1
            middle = (top + bottom) // 2
            return [(left, right, middle) for left, right in runs(img, middle, background)]
    return None


def settled_buttons(wid, seen=[]):
    """The box's buttons once two screenshots in a row agree on them (the box is drawn whole)."""
    now = buttons(wid)
    settled = now if now and seen and seen[-1] == now else None
    seen.append(now)
    return settled


def shown(wid):
    """Waits until the box shows its buttons; they, left to right."""
    found = until(lambda: settled_buttons(wid), "the buttons of box %s" % wid, "the box shows no buttons")
    ok("the box shows %d buttons" % len(found))
    return found


def press(wid, index):
    found = shown(wid)
    left, right, y = found[index]
    x0, y0, _, _ = window.geometry(wid)
    run("xdotool", "mousemove", str(x0 + (left + right) // 2), str(y0 + y), "click", "1")
    ok("pressed button %d of %d" % (index % len(found), len(found)))


def main():
    command, wid = sys.argv[1:3]
    try:
        answer(command, wid)
    finally:
        if os.path.exists(SHOT):
            os.remove(SHOT)


def answer(command, wid):
    if command == "shown":
        shown(wid)
    elif command == "press":
        press(wid, int(sys.argv[3]))
    elif command == "win":
        win(wid)
    elif command == "new":
        cfg = config()
        click(wid, int(cfg["but_new_x"]) + 75, int(cfg["but_new_y"]) + 25)
        ok("NEW GAME clicked")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
