#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_font_record (from any folder): glyph table records followed by
a small font image (width - 1, height - 1, format selector 0 X8R8G8B8, 1 R8G8B8, 2 R5G6B5, 3 P8,
then pixel bytes): a good strip font in each format, a missing-glyph font, a glyph outside the
image, a default glyph out of range, a wrong magic and a short record."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "font_record")
BPP = [4, 3, 2, 1]


def record(glyphs, default=48, spacing=1, space=4, line=10, magic=0x01746E66):
    head = struct.pack("<6i", magic, default, spacing, space, line, 0) + struct.pack("<i", 0)
    body = b"".join(struct.pack("<4i", *g) for g in glyphs)
    return head + body + struct.pack("<i", 0)


def strip_glyphs(present, width=5, height=8):
    glyphs = [(2, 0, 0, 0)] * 256
    for k, c in enumerate(present):
        glyphs[c] = (2 + (width + 2) * k, 0, width, height)
    return glyphs


def image(w, h, fmt):
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(h) for x in range(w * BPP[fmt]))
    return bytes([w - 1, h - 1, fmt]) + pixels


def main():
    os.makedirs(ROOT, exist_ok=True)
    digits = list(range(48, 58))
    seeds = {}
    for fmt in range(4):
        seeds["digits_%d" % fmt] = record(strip_glyphs(digits)) + image(64, 9, fmt)
    seeds["two_glyphs"] = record(strip_glyphs([48, 65], 3, 4)) + image(16, 5, 0)
    outside = strip_glyphs(digits)
    outside[50] = (60, 0, 9, 8)
    seeds["outside"] = record(outside) + image(64, 9, 2)
    seeds["bad_default"] = record(strip_glyphs(digits), default=300) + image(64, 9, 0)
    seeds["wrong_magic"] = record(strip_glyphs(digits), magic=0x02746E66) + image(64, 9, 0)
    seeds["short"] = record(strip_glyphs(digits))[:2000]
    for name, data in seeds.items():
        with open(os.path.join(ROOT, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
