#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_alpha_record (stored alpha image records) and fuzz_alpha_tga
(small TGA files with alpha)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def ints(*values):
    return b''.join(struct.pack('<i', v) for v in values)


def header(w, h, key=None):
    out = ints(w, h, 1 if key is not None else 0)
    if key is not None:
        out += bytes(key) + ints(struct.unpack('<i', bytes(key))[0])
    return out + ints(3, 0)


def record(w, h, runs, alphas, colours, storage=1, pm=0, dematte=0, rect=None, key=None):
    codes = b''.join(struct.pack('<H', (n << 2) | k) for n, k in runs)
    size = {1: 3, 2: 4, 4: 2, 5: 2}[storage]
    rect = rect or (0, 0, w, h)
    return (header(w, h, key) + ints(dematte, pm, storage, len(runs)) + codes + ints(len(alphas)) + bytes(alphas)
            + ints(len(colours) // size) + bytes(colours) + ints(*rect))


def write(folder, seeds):
    out = os.path.join(here, 'corpus', folder)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


write('alpha_record', {
    'two_pixels': record(2, 1, [(1, 2), (1, 1)], [100], [1, 2, 3, 4, 5, 6]),
    'rows': record(4, 3, [(3, 0), (2, 2), (4, 1), (3, 2)], [10, 128, 200, 254], list(range(27)), rect=(0, 0, 4, 3)),
    'premultiplied_565': record(3, 2, [(2, 1), (4, 2)], [127, 0], list(range(12)), storage=4, pm=1),
    'x8_keyed': record(2, 2, [(1, 0), (3, 2)], [], list(range(12)), storage=2, rect=(0, 0, 2, 2), key=[9, 8, 7, 255]),
    'x1_dematte': record(3, 1, [(1, 1), (1, 0), (1, 1)], [50, 60], [0xFF, 0xFF, 0x21, 0x04], storage=5, dematte=1),
    'clear': record(5, 5, [(25, 0)], [], [], rect=(0, 0, 1, 1)),
    'empty': record(0, 0, [], [], [], rect=(0, 0, 1, 1)),
})


def tga(w, h, pixels, depth=32, rle=False):
    head = struct.pack('<BBBHHBHHHHBB', 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, w, h, depth, 8 if depth == 32 else 0)
    size = depth // 8
    body = b''
    if rle:
        for p in pixels:  # raw packets of one pixel, and one run packet at the end
            body += bytes([0]) + p[:size]
    else:
        body = b''.join(p[:size] for p in pixels)
    return head + body


px = [bytes([i * 20 % 256, i * 7 % 256, i * 3 % 256, [0, 255, 128, 1, 254][i % 5]]) for i in range(12)]
write('alpha_tga', {
    'rgba_4x3': tga(4, 3, px),
    'rgba_rle_3x2': tga(3, 2, px[:6], rle=True),
    'rgb_2x2': tga(2, 2, px[:4], depth=24),
    'opaque_1x1': tga(1, 1, [bytes([1, 2, 3, 255])]),
})
