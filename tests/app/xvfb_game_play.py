#!/usr/bin/env python3
"""Plays a pair and a mismatch on the game's real window and presses its exit button.

usage: xvfb_game_play.py WINDOW_ID GAME_FOLDER SHOT_FOLDER

The deal is random, so it is read from the screen: each click turns a piece over, and its face
is remembered; a piece whose face was seen before completes a pair. Every expectation is polled
on fresh screenshots until it holds or a timeout passes, so a slow machine only takes longer.
"""
import os
import struct
import sys
import time

from PIL import Image, ImageChops, ImageStat

import xvfb_window as window
from xvfb_window import run

WID, GAME, SHOTS = sys.argv[1:4]
PIECE = 64
TIMEOUT = window.TIMEOUT
SHOT = os.path.join(GAME, "shot.png")
RING = (255, 230, 40)  # the selection ring's colour
KEY = (255, 0, 255)    # the digit font's transparent colour


def config():
    keys = {}
    with open(os.path.join(GAME, "pellimo.cfg")) as f:
        for line in f:
            name, _, value = line.strip().partition(" = ")
            keys[name] = value
    return keys


def layout():
    with open(os.path.join(GAME, "pieces.txt")) as f:
        numbers = [int(v) for v in f.read().split()]
    return [(numbers[1 + 2 * i], numbers[2 + 2 * i]) for i in range(numbers[0])]


CFG = config()
PIECES = layout()
SCORE = (int(CFG["score_x"]), int(CFG["score_y"]))
BEST = (int(CFG["best_result_x"]), int(CFG["best_result_y"]))
EXIT = (int(CFG["but_exit_x"]), int(CFG["but_exit_y"]))


def window_origin():
    return window.geometry(WID)


def shot():
    return window.shot(WID, SHOT)


def same(a, b):
    """Two crops show the same picture (the window's 16-bit pixels leave small differences at most)."""
    return max(ImageStat.Stat(ImageChops.difference(a, b)).mean) < 3.0


def face(img, j):
    """The inside of piece j: clear of the selection ring and of the cursor, which sits at the click."""
    x, y = PIECES[j]
    return img.crop((x + 8, y + 8, x + 48, y + 48))


def near(rgb, want, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


def ring(img, j):
    """The selection ring is drawn around piece j (its left side, beside the piece)."""
    x, y = PIECES[j]
    return near(img.getpixel((x - 1, y + PIECE // 2)), RING)


def field(img, at):
    """A number's field: its text is centred on x, with the top of its glyphs at y."""
    x, y = at
    return img.crop((x - 70, y - 4, x + 70, y + 60))


def points(img):
    return field(img, SCORE)


def digit_glyphs():
    """Each character of the digit font: its picture and a mask of its opaque pixels."""
    data = os.path.join(GAME, "DATA")
    with open(os.path.join(data, "big-digits.fda"), "rb") as f:
        table = f.read()
    with Image.open(os.path.join(data, "big-digits.bmp")) as img:
        sheet = img.convert("RGB")
    glyphs = {}
    for ch in "0123456789-":
        x, y, w, h = struct.unpack_from("<4i", table, 28 + 16 * ord(ch))
        picture = sheet.crop((x, y, x + w, y + h))
        r, g, b = ImageChops.difference(picture, Image.new("RGB", picture.size, KEY)).split()
        opaque = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
        glyphs[ch] = (picture, opaque.convert("RGB"))
    return glyphs


GLYPHS = digit_glyphs()


def read_number(img, at):
    """The text a number field shows, read by finding the font's glyphs in it."""
    area = field(img, at)
    found = []
    for ch, (picture, opaque) in GLYPHS.items():
        w, h = picture.size
        for y in range(area.height - h + 1):
            for x in range(area.width - w + 1):
                off = ImageChops.multiply(ImageChops.difference(area.crop((x, y, x + w, y + h)), picture), opaque)
                if max(hi for _, hi in off.getextrema()) <= 12:
                    found.append((x, ch))
    return "".join(ch for _, ch in sorted(found))


def until(check, what):
    """Polls screenshots until check(img) gives no complaint; fails with the last one after TIMEOUT."""
    return window.wait(check, what, shot, lambda img: img.save(os.path.join(SHOTS, "xvfb_game_failed.png")))


def dealt(img):
    """Every piece is face down, and the two numbers show the configuration's values."""
    back = face(img, 0)
    if ImageStat.Stat(back).stddev[0] < 10:
        return "piece 0 is a flat colour, not drawn yet"
    for j in range(1, len(PIECES)):
        if not same(face(img, j), back):
            return "piece %d differs from piece 0" % j
    for name, at, want in (("points", SCORE, CFG["start_points"]), ("best", BEST, CFG["best_result"])):
        got = read_number(img, at)
        if got != want:
            return "the %s field reads %r, wanted %r" % (name, got, want)
    return None


def first_deal(park=True):
    """Waits for the window at its size and the first deal on it; its origin and that picture.
    With park, the pointer is moved off the pieces and the numbers first; else it is left where it is."""
    ox, oy, w, h = window_origin()
    window.step("waiting for the window at 800x600: %dx%d at %d, %d" % (w, h, ox, oy))
    end = time.monotonic() + TIMEOUT
    while (w, h) != (800, 600):
        if time.monotonic() > end:
            window.step("gave up: the window is %dx%d" % (w, h))
            sys.exit("FAIL: window is %dx%d, wanted 800x600" % (w, h))
        time.sleep(0.2)
        ox, oy, w, h = window_origin()
    if park:
        run("xdotool", "mousemove", str(ox + 790), str(oy + 590))
    return ox, oy, until(dealt, "%d pieces dealt face down" % len(PIECES))


def main():
    ox, oy, img = first_deal()
    back = face(img, 0)
    shown = [points(img)]  # every points picture seen; each mismatch must show a new one
    score = int(CFG["start_points"])

    seen = {}      # piece -> its face, for the pieces turned over so far
    gone = set()   # pieces out of play
    selected = None
    pairs = mismatches = 0
    fresh = iter(range(len(PIECES)))
    while not (pairs and mismatches):
        target = None
        if selected is not None and not pairs:
            target = next((k for k, f in seen.items()
                           if k != selected and k not in gone and same(f, seen[selected])), None)
        if target is None:
            target = next(fresh)
        x, y = PIECES[target]
        before = shown[-1]
        run("xdotool", "mousemove", str(ox + x + 52), str(oy + y + 52), "click", "1")
        img = until(lambda im: None if not same(face(im, target), back) else "still face down",
                    "piece %d turned over" % target)
        seen[target] = face(img, target)

        if selected is None:
            def selects(im):
                if not same(face(im, target), seen[target]):
                    return "the face changed"
                if not ring(im, target):
                    return "no ring around it"
                if not same(points(im), before):
                    return "the points changed"
                return None
            until(selects, "piece %d selected" % target)
            selected = target
        elif same(seen[target], seen[selected]):
            def pairs_up(im):
                for j in (selected, target):
                    if not same(face(im, j), seen[target]):
                        return "piece %d does not show the face" % j
                    if ring(im, j):
                        return "piece %d keeps a ring" % j
                if not same(points(im), before):
                    return "the points changed"
                return None
            until(pairs_up, "pieces %d and %d pair up, both face up, points kept" % (selected, target))
            gone |= {selected, target}
            selected = None
            pairs += 1
        else:
            def mismatch(im):
                if not same(face(im, selected), back):
                    return "piece %d is not face down again" % selected
                if not same(face(im, target), seen[target]):
                    return "piece %d does not show its face" % target
                if ring(im, selected) or not ring(im, target):
                    return "the ring did not move to piece %d" % target
                if any(same(points(im), old) for old in shown):
                    return "the points number did not change"
                got = read_number(im, SCORE)
                if got != str(score - 1):
                    return "the points read %r, wanted %d" % (got, score - 1)
                return None
            img = until(mismatch, "pieces %d and %d mismatch: %d face down, %d selected, points %d"
                        % (selected, target, selected, target, score - 1))
            shown.append(points(img))
            score -= 1
            selected = target
            mismatches += 1
    img.save(os.path.join(SHOTS, "xvfb_game_window.png"))

    # The exit button: the pressed picture while held, the game ends on the release over it.
    bx, by = EXIT
    side = (bx + 8, by + 12, bx + 40, by + 38)  # left of the label, clear of the cursor
    normal = shot().crop(side)
    run("xdotool", "mousemove", str(ox + bx + 110), str(oy + by + 25), "mousedown", "1")
    until(lambda im: None if ImageStat.Stat(im.crop(side)).mean[0] < ImageStat.Stat(normal).mean[0] - 20
          else "the button still shows its normal picture", "exit button pressed")
    run("xdotool", "mouseup", "1")


if __name__ == "__main__":
    main()
