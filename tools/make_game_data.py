#!/usr/bin/env python3
"""Makes every file the pair-matching game reads, deterministically, into one folder:
DATA/ (pictures, font, sounds, music), a lower-case "data" link to it, pieces.txt and the
shipped configuration pellimo.cfg. The configuration is also the player's (best result, window
position): an existing one only gains the settings it lacks.

usage: make_game_data.py OUT_DIR
       make_game_data.py --config OUT_DIR   (run by every build: the configuration brought back
                                            to the shipped settings it lacks, the whole data
                                            made when it is missing)
"""
import math
import os
import struct
import sys
import tempfile
import wave

from PIL import Image, ImageDraw, ImageFont

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

PIECE = 64          # piece pictures are PIECE x PIECE
COLS, ROWS = 6, 5   # 30 pieces
GRID_X, GRID_Y = 36, 64
STEP_X, STEP_Y = 88, 100
FELT = (24, 92, 60)  # the board under the pieces; a piece's rounded corners show it
GAME_NAME = "Pellimo"  # the board's caption and the window's title

# Screen elements (centres for the numbers, top-left corners for pictures and buttons).
POS = {
    "score": (676, 110),
    "best_result": (676, 250),
    "game_over": (80, 200),
    "game_win": (80, 200),
    "but_new": (601, 430),
    "but_exit": (601, 500),
}
END_W, END_H = 400, 180
DIGIT_H = 54  # the digit font's glyph height
BUT_W, BUT_H = 150, 50


def font(size):
    return ImageFont.truetype(FONT_BOLD, size)


def save_bmp(img, path):
    img.convert("RGB").save(path, format="BMP")


def background(path):
    """Writes the board picture; returns it (the buttons take their corners from it)."""
    w, h = 800, 600
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = y / h
            wave_ = 0.5 + 0.5 * math.sin(x / 53.0 + y / 71.0)
            px[x, y] = (int(18 + 20 * t + 10 * wave_), int(44 + 40 * t + 12 * wave_), int(70 + 50 * (1 - t)))
    d = ImageDraw.Draw(img)
    # the board's felt
    d.rounded_rectangle((16, 40, 560, 570), radius=18, fill=FELT, outline=(210, 180, 90), width=4)
    # the side panel with the two labels above the numbers
    d.rounded_rectangle((586, 40, 766, 400), radius=14, fill=(32, 40, 72), outline=(210, 180, 90), width=3)
    f = font(30)
    # A number is centred on its x with the top of its glyphs at its y.
    for label, key in (("POINTS", "score"), ("BEST", "best_result")):
        cx, cy = POS[key]
        d.text((cx, cy - 30), label, font=f, fill=(250, 226, 140), anchor="mm")
        d.rounded_rectangle((cx - 70, cy - 6, cx + 70, cy + DIGIT_H + 6), radius=10, fill=(14, 18, 36))
    d.text((400, 20), GAME_NAME.upper(), font=font(26), fill=(250, 226, 140), anchor="mm")
    img.save(path, format="JPEG", quality=92, progressive=False, optimize=False, subsampling=0)
    return img


def star(cx, cy, r1, r2, n, rot=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = r1 if i % 2 == 0 else r2
        a = rot + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def polygon(cx, cy, r, n, rot=-math.pi / 2):
    return [(cx + r * math.cos(rot + 2 * math.pi * i / n), cy + r * math.sin(rot + 2 * math.pi * i / n)) for i in range(n)]


# Fifteen faces: each a different shape in a different colour.
def face_shapes():
    c = PIECE // 2
    return [
        ((220, 40, 40), lambda d, col: d.ellipse((12, 12, 52, 52), fill=col)),                       # red disc
        ((40, 110, 230), lambda d, col: d.rectangle((14, 14, 50, 50), fill=col)),                    # blue square
        ((250, 200, 30), lambda d, col: d.polygon(star(c, c + 2, 24, 10, 5), fill=col)),             # yellow star
        ((40, 170, 60), lambda d, col: d.polygon(polygon(c, c + 4, 26, 3), fill=col)),               # green triangle
        ((150, 60, 200), lambda d, col: d.polygon([(c, 8), (56, c), (c, 56), (8, c)], fill=col)),    # purple diamond
        ((250, 130, 20), lambda d, col: d.polygon(polygon(c, c, 24, 6, 0), fill=col)),               # orange hexagon
        ((20, 190, 200), lambda d, col: (d.rectangle((26, 10, 38, 54), fill=col),
                                         d.rectangle((10, 26, 54, 38), fill=col))),                  # cyan cross
        ((240, 90, 170), lambda d, col: heart(d, col)),                                              # pink heart
        ((120, 70, 30), lambda d, col: d.ellipse((10, 10, 54, 54), outline=col, width=9)),           # brown ring
        ((30, 30, 30), lambda d, col: (d.ellipse((10, 10, 54, 54), fill=col),
                                       d.ellipse((22, 6, 62, 46), fill=(245, 240, 225)))),           # black moon
        ((160, 200, 30), lambda d, col: d.polygon(star(c, c, 25, 14, 8, 0), fill=col)),              # lime sun
        ((0, 90, 110), lambda d, col: d.polygon(polygon(c, c, 25, 5), fill=col)),                    # teal pentagon
        ((200, 20, 90), lambda d, col: d.polygon([(c, 6), (58, 58), (c, 42), (6, 58)], fill=col)),   # crimson arrow
        ((110, 110, 120), lambda d, col: [d.ellipse((x - 7, y - 7, x + 7, y + 7), fill=col)
                                          for x, y in ((20, 20), (44, 20), (20, 44), (44, 44), (c, c))]),  # grey dots
        ((70, 40, 160), lambda d, col: [d.rectangle((10, y, 54, y + 6), fill=col)
                                        for y in (12, 24, 36, 48)]),                                 # indigo stripes
    ]


def heart(d, col):
    d.ellipse((10, 12, 34, 36), fill=col)
    d.ellipse((30, 12, 54, 36), fill=col)
    d.polygon([(11, 28), (53, 28), (32, 54)], fill=col)


PIECE_RADIUS, PIECE_EDGE = 9, 3  # a piece's rounded corners and the width of its border


def piece(fill, edge, draw):
    """A piece tile: the face, its picture drawn by draw(d), and the border last, so that no
    picture covers it."""
    img = Image.new("RGB", (PIECE, PIECE), FELT)
    d = ImageDraw.Draw(img)
    box = (0, 0, PIECE - 1, PIECE - 1)
    d.rounded_rectangle(box, radius=PIECE_RADIUS, fill=fill)
    draw(d)
    d.rounded_rectangle(box, radius=PIECE_RADIUS, outline=edge, width=PIECE_EDGE)
    return img


def piece_back(d):
    for i in range(8, PIECE - 8, 8):
        d.line((i, 6, 6, i), fill=(90, 100, 190), width=2)
        d.line((PIECE - 6, i, i, PIECE - 6), fill=(90, 100, 190), width=2)
    d.ellipse((24, 24, 40, 40), fill=(230, 200, 110))


def pieces(folder):
    os.makedirs(folder, exist_ok=True)
    back = piece((60, 70, 150), (230, 200, 110), piece_back)
    save_bmp(back, os.path.join(folder, "piece0.bmp"))
    for k, (col, draw) in enumerate(face_shapes(), start=1):
        img = piece((245, 240, 225), (120, 110, 90), lambda d: draw(d, col))
        save_bmp(img, os.path.join(folder, "piece%d.bmp" % k))


def selection(path):
    s = PIECE + 4
    img = Image.new("RGB", (s, s), (0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((0, 0, s - 1, s - 1), radius=11, outline=(255, 230, 40), width=4)
    save_bmp(img, path)


def cursor(path):
    img = Image.new("RGB", (24, 24), (0, 255, 0))
    d = ImageDraw.Draw(img)
    d.polygon([(0, 0), (0, 19), (5, 14), (9, 22), (12, 21), (8, 13), (15, 13)], fill=(255, 255, 255), outline=(0, 0, 0))
    save_bmp(img, path)


def banner(path, text, fill, edge):
    img = Image.new("RGB", (END_W, END_H), fill)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, END_W - 1, END_H - 1), outline=edge, width=6)
    d.text((END_W // 2, END_H // 2), text, font=font(52), fill=(255, 255, 255), anchor="mm",
           stroke_width=3, stroke_fill=edge)
    save_bmp(img, path)


def button(path, text, pressed, board, at):
    """A rounded button over the part of the board it covers at `at`, so its corners blend in."""
    img = board.crop((at[0], at[1], at[0] + BUT_W, at[1] + BUT_H))
    d = ImageDraw.Draw(img)
    face = (150, 40, 40) if "EXIT" in text else (40, 120, 60)
    if pressed:
        face = tuple(c // 2 for c in face)
    d.rounded_rectangle((0, 0, BUT_W - 1, BUT_H - 1), radius=10, fill=face, outline=(230, 200, 110), width=3)
    off = 2 if pressed else 0
    d.text((BUT_W // 2 + off, BUT_H // 2 + off), text, font=font(22), fill=(255, 255, 255), anchor="mm")
    save_bmp(img, path)


def digits_font(stem):
    """The big-digits font: "<stem>.fda" glyph table and "<stem>.bmp" image with 0-9 and '-'."""
    chars = "0123456789-"
    f = font(44)
    key = (255, 0, 255)
    height = DIGIT_H
    widths = []
    for ch in chars:
        l, t, r, b = f.getbbox(ch, stroke_width=2)
        widths.append(r - l + 2)
    total = 6 + 2 + sum(w + 2 for w in widths) + 2
    img = Image.new("RGB", (total, height), key)
    d = ImageDraw.Draw(img)
    glyphs = {0: (0, 0, 6, height)}
    x = 8
    for ch, w in zip(chars, widths):
        l, t, r, b = f.getbbox(ch, stroke_width=2)
        d.text((x + 1 - l, 4), ch, font=f, fill=(255, 246, 200), stroke_width=2, stroke_fill=(140, 40, 20))
        glyphs[ord(ch)] = (x, 0, w, height)
        x += w + 2
    img.save(stem + ".bmp", format="BMP")
    rec = struct.pack("<7i", 0x01746E66, 0, 0, 16, height, 0, 0)
    for i in range(256):
        rec += struct.pack("<4i", *glyphs.get(i, glyphs[0]))
    rec += struct.pack("<i", 0)
    assert len(rec) == 4128
    with open(stem + ".fda", "wb") as out:
        out.write(rec)


def wav(path, notes, rate=22050, volume=0.45):
    """notes: (frequency or 0, seconds) in turn; a soft attack and release on each."""
    frames = bytearray()
    for freq, secs in notes:
        n = int(rate * secs)
        for i in range(n):
            env = min(1.0, i / (0.005 * rate), (n - i) / (0.02 * rate))
            v = 0.0
            if freq:
                v = math.sin(2 * math.pi * freq * i / rate) + 0.3 * math.sin(4 * math.pi * freq * i / rate)
            frames += struct.pack("<h", int(max(-1.0, min(1.0, v * volume * env / 1.3)) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def sounds(folder):
    wav(os.path.join(folder, "start.wav"), [(523, 0.08), (659, 0.08), (784, 0.12)])
    wav(os.path.join(folder, "select.wav"), [(880, 0.06)])
    wav(os.path.join(folder, "remove.wav"), [(784, 0.07), (1047, 0.12)])
    wav(os.path.join(folder, "gameover.wav"), [(392, 0.2), (330, 0.2), (262, 0.4)])
    wav(os.path.join(folder, "gamewin.wav"), [(523, 0.12), (659, 0.12), (784, 0.12), (1047, 0.35)])
    wav(os.path.join(folder, "click.wav"), [(1500, 0.025)])


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi(path):
    """A format-0 tune of eight bars; the player starts it again at its end."""
    tpq = 96
    ev = bytearray()
    ev += vlq(0) + b"\xFF\x51\x03" + struct.pack(">I", 600000)[1:]   # 100 beats a minute
    ev += vlq(0) + b"\xC0\x0B"                                         # vibraphone
    ev += vlq(0) + b"\xC1\x20"                                         # bass
    melody = [72, 76, 79, 76, 74, 77, 81, 77, 72, 76, 79, 84, 83, 79, 74, 71,
              69, 72, 76, 72, 71, 74, 77, 74, 72, 76, 79, 76, 74, 71, 72, 72]
    bass = [48, 53, 45, 43, 48, 53, 43, 48]
    for i, note in enumerate(melody):
        if i % 4 == 0:
            ev += vlq(0) + bytes([0x91, bass[i // 4], 70])
        ev += vlq(0) + bytes([0x90, note, 84])
        ev += vlq(tpq) + bytes([0x80, note, 0])
        if i % 4 == 3:
            ev += vlq(0) + bytes([0x81, bass[i // 4], 0])
    ev += vlq(0) + b"\xFF\x2F\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq))
        out.write(b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev))


def layout(path):
    lines = ["%d" % (COLS * ROWS)]
    for r in range(ROWS):
        for c in range(COLS):
            lines.append("%d %d" % (GRID_X + c * STEP_X, GRID_Y + r * STEP_Y))
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def config_rows():
    """The shipped settings, in the order of a new file."""
    rows = [("WND_NAME", GAME_NAME), ("SCR_LX", 800), ("SCR_LY", 600), ("FULL_SCREEN", 0), ("FPS_LIMIT", 16),
            ("NEED_DRAW_FPS", 0), ("n_kinds", 15), ("start_points", 20), ("music_n", 1), ("snd_volume", 80),
            ("bkg_n", 0), ("board_n", 0), ("pieces_n", 0), ("best_result", 0)]
    for name, (x, y) in POS.items():
        rows += [(name + "_x", x), (name + "_y", y)]
    return rows


BLANKS = bytes(range(33))  # what the game's reader skips around names and values
MAX_LINE = 1023  # the longest line the game's reader takes, its line end not counted


def config_lines(data):
    """The lines of a configuration file as the game reads them: (line with its end, kind, name).
    A line ends at a line feed (a carriage return right before it, or at the end of the file,
    is part of the line end); a NUL ends the line's text and "--" starts a comment; blanks
    around the name do not count, ASCII letter case does not either. kind is "setting" (name
    is then its name in lower case), "blank" (blanks or a comment only), "bad" (a line the
    game's reading stops at: no name before an "=") or "long" (too long to be read: skipped)."""
    pieces = data.split(b"\n")
    lines = [piece + b"\n" for piece in pieces[:-1]] + ([pieces[-1]] if pieces[-1] else [])
    out = []
    for line in lines:
        body = line[:-1] if line.endswith(b"\n") else line
        if len(body) - body.endswith(b"\r") > MAX_LINE:
            out.append((line, "long", None))
            continue
        text = body.split(b"\0", 1)[0].split(b"--", 1)[0].lstrip(BLANKS)
        if not text:
            out.append((line, "blank", None))
        elif text.startswith(b"=") or b"=" not in text:
            out.append((line, "bad", None))
        else:
            out.append((line, "setting", text.split(b"=", 1)[0].rstrip(BLANKS).lower().decode("latin-1")))
    return out


def commented(line):
    """A line the game cannot read, kept as comment lines it reads past (each short enough)."""
    body = line.rstrip(b"\n")
    body = body[:-1] if body.endswith(b"\r") else body
    step = MAX_LINE - 3 - 2
    return b"".join(b"-- " + body[at:at + step] + b"\r\n" for at in range(0, max(len(body), 1), step))


def write_replacing(path, data, mode):
    """Writes data to a temporary file beside path with the given mode, then renames it over
    path, so that a reader sees the old file or the new one, never a part."""
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix=os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            os.fchmod(out.fileno(), mode)
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def config(path):
    """Writes the shipped configuration when there is none. An existing one belongs to the
    player (the game writes its best result and window position into it): it keeps every line
    and gains, each on a line of its own at its end, the shipped settings the game does not read
    from it yet; its mode stays. Lines the game's reading would stop at or skip (a spoilt file)
    become comments, so the settings around them are read. Through a symbolic link the file it
    points to is the one updated. A file that lacks nothing is left untouched. A file that
    cannot be read or written (a link into a missing folder, say) is left as it is, told in one
    line: the game starts all the same and reads what it can."""
    named, path = path, os.path.realpath(path)
    try:
        with open(path, "rb") as f:
            old = f.read()
        mode = os.stat(path).st_mode & 0o7777
    except (FileNotFoundError, NotADirectoryError):
        old = None
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask
    except OSError as e:
        unusable(named, path, "read", e)
        return
    lines = config_lines(old or b"")
    have = {name for _, kind, name in lines if kind == "setting"}
    kept = b"".join(commented(line) if kind in ("bad", "long") else line for line, kind, _ in lines)
    new = "".join("%s = %s\r\n" % r for r in config_rows() if r[0].lower() not in have).encode("latin-1")
    if not new and kept == old:
        return
    if kept and not kept.endswith(b"\n"):
        # The game's lines end at a line feed only: a lone carriage return would glue the next
        # setting onto the value before it.
        kept += b"\n" if kept.endswith(b"\r") else b"\r\n"
    try:
        write_replacing(path, kept + new, mode)
    except OSError as e:
        unusable(named, path, "write", e)


def unusable(named, path, what, error):
    """The one line that tells why the configuration was left as it is."""
    through = "" if os.path.abspath(named) == path else " (the target of the link %s)" % named
    print("make_game_data.py: cannot %s the configuration %s%s: %s"
          % (what, path, through, error.strerror or error), file=sys.stderr)


def game_data(out):
    """Every file of the game, into the folder out."""
    data = os.path.join(out, "DATA")
    os.makedirs(data, exist_ok=True)
    link = os.path.join(out, "data")
    if not os.path.lexists(link):
        os.symlink("DATA", link)
    board = background(os.path.join(data, "bkg1_1.jpg"))
    pieces(os.path.join(data, "0"))
    selection(os.path.join(data, "selection.bmp"))
    cursor(os.path.join(data, "cursor.bmp"))
    banner(os.path.join(data, "gameover.bmp"), "GAME OVER", (90, 20, 30), (250, 120, 100))
    banner(os.path.join(data, "gamewin.bmp"), "YOU WIN!", (20, 80, 40), (250, 220, 100))
    for name, text in (("but_new", "NEW GAME"), ("but_exit", "EXIT")):
        for pressed in (0, 1):
            button(os.path.join(data, "%s%d.bmp" % (name, pressed)), text, pressed, board, POS[name])
    digits_font(os.path.join(data, "big-digits"))
    sounds(data)
    midi(os.path.join(data, "music_1.mid"))
    layout(os.path.join(out, "pieces.txt"))
    config(os.path.join(out, "pellimo.cfg"))


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--config":
        # Every build's check, before the game starts: the configuration is the player's, who may
        # remove, empty or spoil it (to reset the best result). A missing one is made again with
        # the rest of the data; an existing one only gains what it lacks.
        if os.path.lexists(os.path.join(args[1], "pellimo.cfg")):
            config(os.path.join(args[1], "pellimo.cfg"))
            return
        game_data(args[1])
    elif len(args) == 1:
        game_data(args[0])
    else:
        sys.exit(__doc__.strip())


if __name__ == "__main__":
    main()
