#!/usr/bin/env python3
"""Writes the alpha image tests' TGA inputs and their references into a folder.

  <name>.tga    a TGA file with alpha made by Pillow or ImageMagick
  <name>.rgba   Pillow's straight RGBA reading of that file, rows top-down
  <name>.dst    a seeded X8R8G8B8 background (bytes B, G, R, x) of the same size
  <name>.blend  numpy's blend of the picture over the background: (c*a + t*(255-a)) >> 8 per
                channel where 0 < a < 255, the colour where a = 255, the background where a = 0
                (the fourth byte 255 under opaque pixels, kept elsewhere)
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
rng = np.random.default_rng(2121)


def picture(w, h):
    rgb = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
    alpha = np.zeros((h, w), dtype=np.uint8)
    # Stretches of one kind: clear, opaque, translucent (1 to 254, the edges included).
    flat = alpha.reshape(-1)
    i = 0
    while i < flat.size:
        n = int(rng.integers(1, 30))
        kind = int(rng.integers(0, 3))
        if kind == 1:
            flat[i:i + n] = 255
        elif kind == 2:
            flat[i:i + n] = rng.choice([1, 2, 127, 128, 254] + list(range(3, 254, 7)), size=len(flat[i:i + n]))
        i += n
    return np.dstack([rgb, alpha])


def references(name, path):
    rgba = np.asarray(Image.open(path).convert("RGBA"))
    h, w = rgba.shape[:2]
    rgba.tobytes()
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(rgba.tobytes())
    dst = rng.integers(0, 256, size=(h, w, 4), dtype=np.uint8)
    with open(os.path.join(out, name + ".dst"), "wb") as f:
        f.write(dst.tobytes())
    a = rgba[:, :, 3].astype(np.int32)[:, :, None]
    c = rgba[:, :, 2::-1].astype(np.int32)  # B, G, R
    t = dst[:, :, :3].astype(np.int32)
    blended = (c * a + t * (255 - a)) >> 8
    colour = np.where(a == 255, c, np.where(a == 0, t, blended)).astype(np.uint8)
    fourth = np.where(a[:, :, 0] == 255, 255, dst[:, :, 3]).astype(np.uint8)
    with open(os.path.join(out, name + ".blend"), "wb") as f:
        f.write(np.dstack([colour, fourth]).tobytes())


def save(name, img, **options):
    path = os.path.join(out, name + ".tga")
    img.save(path, "TGA", **options)
    references(name, path)


def magick(name, img, *args):
    png = os.path.join(out, name + ".png")
    img.save(png, "PNG")
    path = os.path.join(out, name + ".tga")
    subprocess.run(["convert", png, *args, path], check=True)
    references(name, path)


pic = Image.fromarray(picture(45, 31), "RGBA")
save("pil_rgba", pic)
save("pil_rgba_rle", pic, compression="tga_rle")
big = Image.fromarray(picture(160, 120), "RGBA")
save("pil_rgba_large", big, compression="tga_rle")
magick("im_rgba", pic, "-compress", "None")
magick("im_rgba_rle", Image.fromarray(picture(38, 27), "RGBA"), "-compress", "RLE")
opaque = picture(20, 10)
opaque[:, :, 3] = 255
save("pil_opaque", Image.fromarray(opaque, "RGBA"))
save("pil_rgb", Image.fromarray(opaque[:, :, :3].copy(), "RGB"))
save("pil_p", Image.fromarray(opaque[:, :, :3].copy(), "RGB").quantize(30))
