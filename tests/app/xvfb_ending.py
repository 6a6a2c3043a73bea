#!/usr/bin/env python3
"""Waits on and answers what the game shows under Xvfb while it starts or ends.

usage: xvfb_ending.py drawn WINDOW_ID
         waits until the window shows a drawn picture (the game is in its frame loop)
       xvfb_ending.py press WINDOW_ID BUTTON
         waits until the report box shows its buttons and clicks button BUTTON, counted from the
         left from 0 (-1 is the rightmost)

Each wait polls fresh screenshots until it holds or a timeout passes, so a slow machine only
takes longer.
"""
import os
import sys
import tempfile
import time

from PIL import ImageStat

import xvfb_window as window
from xvfb_window import run

TIMEOUT = 60.0
SHOT = os.path.join(tempfile.gettempdir(), "xvfb_ending_%d.png" % os.getpid())


def shot(wid):
    try:
        return window.shot(wid, SHOT)
    except Exception:  # not mapped or not drawn yet
        return None


def until(find, what):
    end = time.monotonic() + TIMEOUT
    while True:
        found = find()
        if found is not None:
            return found
        if time.monotonic() > end:
            sys.exit("FAIL: %s" % what)
        time.sleep(0.1)


def drawn(wid):
    """The window's picture is not one flat colour."""
    img = shot(wid)
    if img is None or max(ImageStat.Stat(img).stddev) < 10:
        return None
    return True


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


def press(wid, index):
    found = until(lambda: settled_buttons(wid), "the box shows no buttons")
    left, right, y = found[index]
    x0, y0, _, _ = window.geometry(wid)
    run("xdotool", "mousemove", str(x0 + (left + right) // 2), str(y0 + y), "click", "1")
    print("ok: pressed button %d of %d" % (index % len(found), len(found)), flush=True)


def main():
    command, wid = sys.argv[1:3]
    try:
        answer(command, wid)
    finally:
        if os.path.exists(SHOT):
            os.remove(SHOT)


def answer(command, wid):
    if command == "drawn":
        until(lambda: drawn(wid), "the window shows no drawn picture")
        print("ok: the window shows a picture", flush=True)
    elif command == "press":
        press(wid, int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
