#!/usr/bin/env python3
"""Checks that the game's real window shows its whole frame, although only changes are shown.

usage: xvfb_frame_check.py WINDOW_ID GAME_FOLDER SHOT_FOLDER

The frame is the game's own: F9 saves the back surface, which the game composes every frame, as
screen_N.bmp. The window must show that frame: its first picture before any input, then after
clicks on pieces, after an idle spell, after another window covered it and went away, and after it
was unmapped and mapped again (as a minimise and restore do).

Nothing here waits on time for the window to settle: the game is asked for its frame, and its
answer says how far it has got. A frame's loop presents what the loop before composed, then reads
the input, then composes: the frame saved on an F9 is the one presented in that loop, so once the
file is there the window shows it, and a second F9 sent after the first was saved is read after
every earlier event (the X server keeps their order), so the frame it saves holds what they did.
F9 is sent to the window as an event of its own, without moving the focus: a focus change has the
window presented again, which would mend a wrong first picture before it could be seen.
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
TIMEOUT = window.TIMEOUT
SHOT = os.path.join(GAME, "shot.png")
TOLERANCE = 8  # the window's 16-bit pixels widened to 24 bits by another rule than the screenshot's
IDLE = 2.0  # seconds of the idle spell
AGAIN = 3.0  # seconds without a saved frame after which F9 is pressed again


def geometry():
    return window.geometry(WID)


def shot():
    return window.shot(WID, SHOT)


def visible():
    """The ids of the windows the screen shows."""
    return set(run("xdotool", "search", "--onlyvisible", "--name", "").split())


def worst(a, b):
    """The largest difference of a channel between two pictures of one size."""
    return max(hi for _, hi in ImageChops.difference(a, b).getextrema())


def press_f9():
    # The key goes to the window itself; the game keeps a press until its next frame reads it. A
    # release comes first: sent events carry no time, and SDL takes a release followed at once by a
    # press of the same key for the keyboard's repeat, so the last F9's release, still unread when
    # this press comes, would swallow it (a repeat is no press); a release of a key that is up
    # changes nothing.
    run("xdotool", "keyup", "--window", WID, "F9", "key", "--window", WID, "F9")


def saved_number(path):
    return int(os.path.basename(path)[len("screen_"):-len(".bmp")])


def frame():
    """The game's frame, saved by F9 into the next free screen_N.bmp: presented once it is there.

    The game acts on a key that went down since its last frame's look at the keys: a press that
    comes before the game has looked at the keys again after the last F9 (a slow frame on a loaded
    machine) finds F9 still taken as down and saves nothing. So F9 is pressed again while no frame
    came; the first frame saved after the first press is the one taken (each press is read after
    every event sent before it)."""
    before = set(glob.glob(os.path.join(GAME, "screen_*.bmp")))
    press_f9()
    end = time.monotonic() + TIMEOUT
    again = time.monotonic() + AGAIN
    while True:
        new = set(glob.glob(os.path.join(GAME, "screen_*.bmp"))) - before
        if new:
            # Written through a temporary and renamed: complete once it is there.
            path = min(new, key=saved_number)
            window.step("the game saved its frame as %s" % os.path.basename(path))
            with Image.open(path) as img:
                return img.convert("RGB")
        if time.monotonic() > end:
            window.step("gave up: F9 saved no frame")
            sys.exit("FAIL: F9 saved no frame")
        if time.monotonic() > again:
            window.step("no frame saved yet: F9 again")
            press_f9()
            again = time.monotonic() + AGAIN
        time.sleep(0.1)


def check(what):
    """The window shows the game's frame once the game has presented it, and keeps showing it."""
    window.step("check: %s" % what)
    frame()  # read after every earlier event, but may have been composed before their effects
    want = frame()
    shown = shot()
    if shown.size != want.size:
        sys.exit("FAIL: %s: the window is %dx%d, the frame %dx%d" % (what, *shown.size, *want.size))
    diff = worst(shown, want)
    if diff > TOLERANCE:
        name = what.replace(" ", "_")
        shown.save(os.path.join(SHOTS, "xvfb_frame_%s_window.png" % name))
        want.save(os.path.join(SHOTS, "xvfb_frame_%s_frame.png" % name))
        box = ImageChops.difference(shown, want).point(lambda v: 255 if v > TOLERANCE else 0).getbbox()
        sys.exit("FAIL: %s: the window differs from the frame by %d within %s" % (what, diff, box))
    # Frames that change nothing present nothing: once the game has gone on idle, the window still
    # shows what it showed.
    if worst(frame(), want) != 0:
        sys.exit("FAIL: %s: the game's frame changed while idle" % what)
    if worst(shot(), shown) != 0:
        sys.exit("FAIL: %s: the window changed while idle" % what)
    print("ok: %s: the window shows the frame (largest difference %d)" % (what, diff), flush=True)


def layout():
    with open(os.path.join(GAME, "pieces.txt")) as f:
        numbers = [int(v) for v in f.read().split()]
    return [(numbers[1 + 2 * i], numbers[2 + 2 * i]) for i in range(numbers[0])]


def main():
    end = time.monotonic() + TIMEOUT
    x, y, w, h = geometry()
    window.step("waiting for the window at 800x600: %dx%d at %d, %d" % (w, h, x, y))
    while (w, h) != (800, 600):
        if time.monotonic() > end:
            window.step("gave up: the window is %dx%d" % (w, h))
            sys.exit("FAIL: window is %dx%d, wanted 800x600" % (w, h))
        time.sleep(0.2)
        x, y, w, h = geometry()
    pieces = layout()

    # The first picture, before any input: nothing has asked the window to be presented again.
    check("the first picture")

    # Clicks: a piece selected, others turned over, the cursor left on the board; each read by the
    # game (a frame saved after it) before the next.
    for j in (0, 1, 2, 5):
        px, py = pieces[j]
        run("xdotool", "mousemove", str(x + px + 32), str(y + py + 32), "click", "1")
        frame()
    check("after clicks")

    # An idle spell with the pointer off the board: a stretch of the game's own frames with no
    # input at all. Nothing waits for it to bring anything, and no check depends on its length.
    run("xdotool", "mousemove", str(x + w + 20), str(y + h + 20))
    window.step("idle for %.1f s" % IDLE)
    time.sleep(IDLE)
    check("after an idle spell")

    # Another window over the game's, then gone: the uncovered part must be shown again.
    others = visible()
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
        covers = visible() - others
    finally:
        cover.kill()
        cover.wait()
    # The X server closes the ended program's window on its own time: once the window has gone,
    # the game's exposure events are queued before the F9 sent next.
    deadline = time.monotonic() + TIMEOUT
    while visible() & covers:
        if time.monotonic() > deadline:
            sys.exit("FAIL: the covering window did not go")
        time.sleep(0.1)
    check("after being covered and uncovered")

    # Unmapped and mapped again, as a minimise and restore do without a window manager; mapped once
    # the game has read the unmap (a frame saved after it).
    run("xdotool", "windowunmap", "--sync", WID)
    frame()
    run("xdotool", "windowmap", "--sync", WID)
    check("after an unmap and map")


main()
