#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_tga and fuzz_jpeg (from any folder; needs Pillow and cjpeg).

TGA: Pillow's image types 1, 2, 3, 9, 10 at 8, 24 and 32 bits, both origins, an ID field; a
16-bit file and a 16-bit colour map written byte by byte. JPEG: cjpeg's baseline 4:2:0 and 4:4:4,
progressive, restart markers, greyscale, and Pillow's optimised file, all small.
"""
import io
import os
import struct
import subprocess
import tempfile

from PIL import Image

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def picture(w, h):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), ((x * 37) & 255, (y * 53) & 255, 200 if (x // 2) % 2 else 10, (x * y * 9) & 255))
    return im


def save(kind, name, data):
    folder = os.path.join(ROOT, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def tga(im, **options):
    out = io.BytesIO()
    im.save(out, "TGA", **options)
    return out.getvalue()


def tga_seeds():
    im = picture(6, 5)
    save("tga", "rgb", tga(im.convert("RGB")))
    save("tga", "rgb_rle_top", tga(im.convert("RGB"), compression="tga_rle", orientation=1))
    save("tga", "rgba_rle", tga(im, compression="tga_rle"))
    save("tga", "rgba_id", tga(im, id_section=b"seed"))
    save("tga", "grey", tga(im.convert("L")))
    save("tga", "indexed", tga(im.convert("RGB").quantize(6)))
    save("tga", "indexed_rle", tga(im.convert("RGB").quantize(6), compression="tga_rle"))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 3, 2, 16, 0)
    save("tga", "rgb16", header + struct.pack("<6H", 0x7FFF, 0x8000, 0x1234, 0x4321, 0x0F0F, 0x7C00))
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 3, 16, 0, 0, 2, 2, 8, 0)
    save("tga", "map16", header + struct.pack("<3H", 0x7C00, 0x03E0, 0x001F) + bytes((0, 1, 2, 1)))


def jpeg_seeds():
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "p.ppm")
        picture(16, 12).convert("RGB").save(ppm)
        for name, args in (("baseline_420", []), ("baseline_444", ["-sample", "1x1"]),
                           ("progressive", ["-progressive"]), ("restart", ["-restart", "1", "-sample", "2x1"]),
                           ("grey", ["-grayscale"])):
            out = os.path.join(tmp, name + ".jpg")
            subprocess.run(["cjpeg", "-quality", "75"] + args + ["-outfile", out, ppm], check=True)
            with open(out, "rb") as f:
                save("jpeg", name, f.read())
    out = io.BytesIO()
    picture(9, 7).convert("RGB").save(out, "JPEG", optimize=True, quality=60)
    save("jpeg", "optimized", out.getvalue())


tga_seeds()
jpeg_seeds()
