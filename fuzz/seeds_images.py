#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_bmp_read, fuzz_bmp_mapping, fuzz_depth_map and fuzz_decompress.

BMP files come from Pillow and ImageMagick (24-, 32-, 8-, 4- and 1-bit, 16-bit with masks, V5
headers, a top-down file); the mapping seeds carry four bytes of rectangle before the file.
Compressed streams are the small streams whose bytes the compressor's tests state.
"""
import os
import struct
import subprocess
import tempfile

from PIL import Image

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmps(tmp):
    im = Image.new("RGB", (7, 5))
    im.putdata([((i * 37) % 256, (i * 91 + 7) % 256, (i * 13 + 100) % 256) for i in range(35)])
    src = os.path.join(tmp, "src.png")
    im.save(src)
    files = {}
    for mode, name in (("RGB", "pil24"), ("RGBA", "pil32"), ("P", "pilP"), ("L", "pilL"), ("1", "pil1")):
        path = os.path.join(tmp, name + ".bmp")
        im.convert(mode).save(path)
        files[name] = open(path, "rb").read()
    for args, name in ((["-define", "bmp:subtype=RGB565", "BMP:"], "im565"),
                       (["-define", "bmp:subtype=RGB555", "BMP:"], "im555"),
                       (["-type", "Palette", "-compress", "None", "BMP3:"], "im3p8"),
                       (["-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"], "im3p4"),
                       (["-alpha", "set", "BMP:"], "im32")):
        path = os.path.join(tmp, name + ".bmp")
        subprocess.run(["convert", src] + args[:-1] + [args[-1] + path], check=True)
        files[name] = open(path, "rb").read()
    top = bytearray(files["pil24"])
    off = struct.unpack_from("<I", top, 10)[0]
    stride = 24
    rows = [top[off + i * stride: off + (i + 1) * stride] for i in range(5)]
    struct.pack_into("<i", top, 22, -5)
    top[off:] = b"".join(reversed(rows))
    files["top"] = bytes(top)
    return files


# A rectangle (4, 3, 4, 4) of a 6 x 4 picture of 16-bit bit fields whose header counts one colour:
# the copy's block once had no room for the rows its header placed after three masks.
FIELDS16_ONE_COLOUR = bytes.fromhex(
    "04030101424dd0000000000000007a000000280000000600000004000000"
    "2b00100003000000000000000000fffffb80ff0001000000280000000a00"
    "000004000100002300f70000000000ffff00000400f700000000002b0001"
    "0000000000ffff000502002b00010000000000ffffffffffffffffffffff"
    "020000000000ff0000ff00ffaefb00d70000ffb5ffff0000000400000000"
    "000000000000f001ff21ffffff220029e900002800000022")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        files = bmps(tmp)
    for name, data in files.items():
        write("bmp_read", name + ".bmp", data)
        write("bmp_mapping", name + ".bin", bytes([1, 1, 2, 1]) + data)
    write("bmp_mapping", "fields16_one_colour.bin", FIELDS16_ONE_COLOUR)
    write("bmp_read", "cut.bmp", files["pil24"][:80])
    for name, text in (("small.txt", "3\n2\n0.0\n1.5\n-1.25\n0.000001\n2\n7.75\n"),
                       ("short.txt", "2\n2\n1\n"),
                       ("wide.txt", "8\n1\n" + "".join("%f\n" % (i * 0.5) for i in range(8)))):
        write("depth_map", name, text.encode())
    streams = {
        "empty": bytes([5, 0, 0, 0, 0xF0, 0]),
        "run300": bytes([0x55, 0, 0x61, 0xFF, 0xF8, 252, 0xFF, 0xF8, 45, 0, 0xF0, 0]),
        "abab": bytes([0b10010011, 0, 0x61, 0x62, 0xFE, 0, 0xF0, 0]),
        "sixteen": bytes([0xFF, 0xFF]) + bytes(range(1, 16)) + bytes([0b10, 0, 16, 0, 0xF0, 0]),
    }
    for name, data in streams.items():
        write("decompress", name + ".bin", data)


if __name__ == "__main__":
    main()
