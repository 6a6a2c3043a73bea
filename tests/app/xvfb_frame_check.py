#!/usr/bin/env python3
"""Checks that the game's real window shows its whole frame, although only changes are shown.

usage: xvfb_frame_check.py WINDOW_ID GAME_FOLDER SHOT_FOLDER

The frame is the game's own: F9 saves the back surface, which the game composes every frame, as
screen_N.bmp. Once the window has settled (two screenshots alike), it must show that frame: its
first picture before any input, then after clicks on pieces, after an idle spell, after another
window covered it and went away, and after it was unmapped and mapped again (as a minimise and
restore do).
"""
import glob
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

import xvfb_window as window
from xvfb_window import run

WID, GAME, SHOTS = sys.argv[1:4]
TIMEOUT = 40.0
SHOT = os.path.join(GAME, "shot.png")
TOLERANCE = 8  # the window's 16-bit pixels widened to 24 bits by another rule than the screenshot's


def geometry():
    return window.geometry(WID)


def shot():
    return window.shot(WID, SHOT)


def worst(a, b):
    """The largest difference of a channel between two pictures of one size."""
    return max(hi for _, hi in ImageChops.difference(a, b).getextrema())


def settled():
    """A screenshot once two in a row, 0.3 s apart, are alike."""
    end = time.monotonic() + TIMEOUT
    last = shot()
    while True:
        time.sleep(0.3)
        img = shot()
        if worst(img, last) == 0:
            return img
        if time.monotonic() > end:
            sys.exit("FAIL: the window does not settle")
        last = img


def frame():
    """The game's frame, saved by F9 into the next free screen_N.bmp."""
    before = set(glob.glob(os.path.join(GAME, "screen_*.bmp")))
    run("xdotool", "windowfocus", "--sync", WID)
    run("xdotool", "key", "F9")
    end = time.monotonic() + TIMEOUT
    while True:
        new = set(glob.glob(os.path.join(GAME, "screen_*.bmp"))) - before
        if new:
            path = new.pop()
            time.sleep(0.2)  # written through a temporary and renamed: complete once it is there
            with Image.open(path) as img:
                return img.convert("RGB")
        if time.monotonic() > end:
            sys.exit("FAIL: F9 saved no frame")
        time.sleep(0.1)


def check(what):
    """The settled window shows the game's frame."""
    shown = settled()
    want = frame()
    if shown.size != want.size:
        sys.exit("FAIL: %s: the window is %dx%d, the frame %dx%d" % (what, *shown.size, *want.size))
    # The frame was saved after the screenshot: the window must still show what it was then.
    if worst(settled(), shown) != 0:
        sys.exit("FAIL: %s: the window changed while idle" % what)
    diff = worst(shown, want)
    if diff > TOLERANCE:
        name = what.replace(" ", "_")
        shown.save(os.path.join(SHOTS, "xvfb_frame_%s_window.png" % name))
        want.save(os.path.join(SHOTS, "xvfb_frame_%s_frame.png" % name))
        box = ImageChops.difference(shown, want).point(lambda v: 255 if v > TOLERANCE else 0).getbbox()
        sys.exit("FAIL: %s: the window differs from the frame by %d within %s" % (what, diff, box))
    print("ok: %s: the window shows the frame (largest difference %d)" % (what, diff), flush=True)


def layout():
    with open(os.path.join(GAME, "pieces.txt")) as f:
        numbers = [int(v) for v in f.read().split()]
    return [(numbers[1 + 2 * i], numbers[2 + 2 * i]) for i in range(numbers[0])]


def main():
    end = time.monotonic() + TIMEOUT
    x, y, w, h = geometry()
    while (w, h) != (800, 600):
        if time.monotonic() > end:
            sys.exit("FAIL: window is %dx%d, wanted 800x600" % (w, h))
        time.sleep(0.2)
        x, y, w, h = geometry()
    pieces = layout()

    # The first picture, before any input: nothing has asked the window to be presented again.
    check("the first picture")

    # Clicks: a piece selected, others turned over, the cursor left on the board.
    for j in (0, 1, 2, 5):
        px, py = pieces[j]
        run("xdotool", "mousemove", str(x + px + 32), str(y + py + 32), "click", "1")
        time.sleep(0.2)
    check("after clicks")

    # An idle spell with the pointer off the board.
    run("xdotool", "mousemove", str(x + w + 20), str(y + h + 20))
    time.sleep(2.0)
    check("after an idle spell")

    # Another window over the game's, then gone: the uncovered part must be shown again.
    cover = subprocess.Popen(["display", "-geometry", "+%d+%d" % (x + 100, y + 80), "-size", "500x400",
                              "xc:red"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + TIMEOUT
        while True:  # the screen shows the red window over the game's
            run("import", "-window", "root", "-crop", "1x1+%d+%d" % (x + 300, y + 280), SHOT)
            with Image.open(SHOT) as img:
                if img.convert("RGB").getpixel((0, 0)) == (255, 0, 0):
                    break
            if time.monotonic() > deadline:
                sys.exit("FAIL: the covering window did not appear")
            time.sleep(0.2)
    finally:
        cover.kill()
        cover.wait()
    check("after being covered and uncovered")

    # Unmapped and mapped again, as a minimise and restore do without a window manager.
    run("xdotool", "windowunmap", "--sync", WID)
    time.sleep(0.5)
    run("xdotool", "windowmap", "--sync", WID)
    check("after an unmap and map")


main()
