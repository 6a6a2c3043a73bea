#!/usr/bin/env python3
"""Makes one test input with outside tools and what the decoder must give for it.

    make_inputs.py <case> <folder>

writes <folder>/<case>.tga or .jpg, and unless the decoder must refuse the file:
  <case>.info    "<format id> <width> <height>"
  <case>.pixels  the image the decoder must give, top row first: bytes blue, green, red (, alpha),
                 or indices for format 9: Pillow's reading of the file, which honours the
                 descriptor's top-left origin bit
  <case>.palette for format 9: the palette as Rgba8888 words (blue, green, red, alpha bytes)

TGA files come from Pillow and ImageMagick and are read back with Pillow; the few layouts that
neither writes (16-bit pixels, colour maps of 16 or 32 bits, a colour map in a true-colour
file) are written here byte by byte and expected by the decoding rules. JPEG files come from
cjpeg and Pillow; the expected pixels are djpeg's output with the fast integer DCT.
"""
import os
import random
import struct
import subprocess
import sys

from PIL import Image

CASE, OUT = sys.argv[1], sys.argv[2]
BASE = os.path.join(OUT, CASE)


def picture(w, h, seed=7):
    """Gradients with runs of one colour and noisy patches, so both RLE packet kinds occur."""
    rnd = random.Random(seed)
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            if (x // 5 + y // 3) % 3 == 0:
                c = ((x * 7) & 255, (y * 11) & 255, ((x + y) * 5) & 255, (x * y) & 255)
            elif (x // 4) % 2 == 0:
                c = (200, 40, 90, 128)
            else:
                c = tuple(rnd.randrange(256) for _ in range(4))
            px[x, y] = c
    return im


def write(name, data):
    with open(BASE + name, "wb") as f:
        f.write(data)


def expect(fmt, w, h, pixels, palette=None):
    write(".info", b"%d %d %d" % (fmt, w, h))
    write(".pixels", pixels)
    if palette is not None:
        write(".palette", palette)


def bottom_up(data, w, h, bpp):
    """Rows stored bottom row first, as the image gives them (top row first)."""
    row = w * bpp
    return b"".join(data[(h - 1 - y) * row:(h - y) * row] for y in range(h))


def expect_from_pillow(path):
    im = Image.open(path)
    im.load()
    rows = im
    w, h = im.size
    if im.mode == "P":
        pal = im.getpalette()[: 3 * 256]
        count = len(pal) // 3
        words = b"".join(bytes((pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 255)) for i in range(count))
        expect(9, w, h, rows.tobytes(), words)
    elif im.mode == "L":
        ramp = b"".join(bytes((i, i, i, 255)) for i in range(256))
        expect(9, w, h, rows.tobytes(), ramp)
    elif im.mode == "RGBA":
        r, g, b, a = rows.split()
        expect(3, w, h, Image.merge("RGBA", (b, g, r, a)).tobytes())
    else:
        r, g, b = rows.convert("RGB").split()
        expect(1, w, h, Image.merge("RGB", (b, g, r)).tobytes())


def tga_header(image_type, w, h, depth, id_len=0, map_len=0, map_bits=0, descriptor=0):
    return struct.pack("<BBBHHBHHHHBB", id_len, 1 if map_len else 0, image_type, 0, map_len, map_bits, 0, 0, w, h,
                       depth, descriptor)


def widen555(v):
    return bytes(((v & 31) << 3, ((v >> 5) & 31) << 3, ((v >> 10) & 31) << 3))


def pillow_tga():
    kind = CASE[len("pil_"):]
    im = picture(37, 23)
    path = BASE + ".tga"
    options = {}
    if kind.endswith("_rle"):
        options["compression"] = "tga_rle"
    if "_top" in kind:
        options["orientation"] = 1  # descriptor bit 5: rows stored top first
    if "_id" in kind:
        options["id_section"] = b"made by the tests"
    mode = kind.split("_")[0]
    src = {"rgb": im.convert("RGB"), "rgba": im, "l": im.convert("L"), "1": im.convert("1"),
           "p": im.convert("RGB").quantize(40)}[mode]
    src.save(path, **options)
    if mode in ("1",) or (mode == "l" and "_rle" in kind):
        return  # refused: 1-bit pixels, grey RLE (type 11)
    expect_from_pillow(path)


def magick_tga():
    kind = CASE[len("im_"):]
    src = BASE + ".png"
    picture(29, 17, seed=11).save(src)
    args = {"rgb_rle": ["-type", "TrueColor", "-compress", "RLE"],
            "rgba": ["-type", "TrueColorAlpha"],
            "rgba_rle": ["-type", "TrueColorAlpha", "-compress", "RLE"],
            "palette": ["-alpha", "off", "-type", "Palette"],
            "palette_rle": ["-alpha", "off", "-type", "Palette", "-compress", "RLE"],
            "grey": ["-alpha", "off", "-type", "Grayscale"],
            # Stored top row first (descriptor bit 5).
            "rgb_top": ["-type", "TrueColor", "-orient", "TopLeft"],
            "palette_rle_top": ["-alpha", "off", "-type", "Palette", "-compress", "RLE", "-orient", "TopLeft"]}[kind]
    path = BASE + ".tga"
    subprocess.run(["convert", src] + args + [path], check=True)
    os.remove(src)
    expect_from_pillow(path)


def hand_tga():
    kind = CASE[len("raw_"):]
    rnd = random.Random(3)
    w, h = 9, 5
    if kind in ("16", "16_rle"):
        words = [rnd.randrange(65536) for _ in range(w * h)]
        words[0], words[1] = 0x7FFF, 0x8000
        if kind == "16":
            body = struct.pack("<%dH" % len(words), *words)
            image_type = 2
        else:
            body = b""
            for row in range(h):  # one repeat packet and one raw packet per row
                line = words[row * w:(row + 1) * w]
                line[1:4] = [line[1]] * 3
                words[row * w:(row + 1) * w] = line
                body += bytes((0x00,)) + struct.pack("<H", line[0])
                body += bytes((0x82,)) + struct.pack("<H", line[1])
                body += bytes((w - 5,)) + struct.pack("<%dH" % (w - 4), *line[4:])
            image_type = 10
        write(".tga", tga_header(image_type, w, h, 16) + body)
        expect(1, w, h, bottom_up(b"".join(widen555(v) for v in words), w, h, 3))
    elif kind in ("map16", "map32"):
        count = 20
        indices = bytes(rnd.randrange(count) for _ in range(w * h))
        if kind == "map16":
            entries = [rnd.randrange(65536) for _ in range(count)]
            cmap = struct.pack("<%dH" % count, *entries)
            pal = b"".join(widen555(v) + b"\xff" for v in entries)
            bits = 16
        else:
            entries = [bytes(rnd.randrange(256) for _ in range(4)) for _ in range(count)]
            cmap = b"".join(entries)
            pal = b"".join(e[:3] + b"\xff" for e in entries)
            bits = 32
        write(".tga", tga_header(1, w, h, 8, map_len=count, map_bits=bits) + cmap + indices)
        expect(9, w, h, bottom_up(indices, w, h, 1), pal)
    elif kind == "map_in_truecolour":
        cmap = bytes(rnd.randrange(256) for _ in range(7 * 3))
        body = bytes(rnd.randrange(256) for _ in range(w * h * 3))
        write(".tga", tga_header(2, w, h, 24, map_len=7, map_bits=24) + cmap + body)
        expect(1, w, h, bottom_up(body, w, h, 3))
    else:
        raise SystemExit("unknown case " + CASE)


def jpeg():
    source = BASE + ".ppm"
    sizes = {"1x1": (1, 1), "17x9": (17, 9), "800x600": (800, 600)}
    size = next((s for k, s in sizes.items() if k in CASE), (64, 48))
    im = picture(*size, seed=5).convert("RGB")
    path = BASE + ".jpg"
    if CASE.startswith("cjpeg_"):
        kind = CASE[len("cjpeg_"):]
        args = {"444": ["-sample", "1x1"], "422": ["-sample", "2x1"], "420": ["-sample", "2x2"],
                "progressive": ["-progressive"], "restart": ["-restart", "1"], "optimize": ["-optimize"],
                "grey": ["-grayscale"], "1x1": [], "17x9": ["-sample", "2x1"], "800x600": ["-quality", "85"]}[kind]
        im.save(source)
        subprocess.run(["cjpeg", "-quality", "90"] + args + ["-outfile", path, source], check=True)
        os.remove(source)
    else:
        kind = CASE[len("pil_jpeg_"):]
        options = {"444": {"subsampling": 0, "quality": 95}, "420": {"subsampling": 2, "optimize": True},
                   "progressive": {"progressive": True, "quality": 80}, "grey": {}}[kind]
        (im.convert("L") if kind == "grey" else im).save(path, "JPEG", **options)
    ppm = subprocess.run(["djpeg", "-dct", "fast", "-rgb", "-pnm", path], check=True, capture_output=True).stdout
    # Binary PPM: "P6", width, height, maxval, one whitespace byte, then the samples.
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    assert fields[0] == b"P6", fields
    w, h = int(fields[1]), int(fields[2])
    rgb = Image.frombytes("RGB", (w, h), ppm[at + 1:at + 1 + w * h * 3])
    r, g, b = rgb.split()
    expect(1, w, h, Image.merge("RGB", (b, g, r)).tobytes())


if CASE.startswith("pil_jpeg_") or CASE.startswith("cjpeg_"):
    jpeg()
elif CASE.startswith("pil_"):
    pillow_tga()
elif CASE.startswith("im_"):
    magick_tga()
elif CASE.startswith("raw_"):
    hand_tga()
else:
    raise SystemExit("unknown case " + CASE)
