#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_rle8_record: stored run-length 8-bit image records."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'rle8_record')
os.makedirs(out, exist_ok=True)


def ints(*values):
    return b''.join(struct.pack('<i', v) for v in values)


def record(w, h, rect, rows, key=None, palette=4, kind=1, layout=1):
    head = ints(layout, w, h, 1 if key is not None else 0)
    if key is not None:
        head += bytes([10, 20, 30, 255]) + ints(key)
    head += ints(9, kind)
    if kind == 1:
        head += ints(palette) + bytes((i * 37 + c * 11) & 255 for i in range(palette) for c in range(3))
    head += ints(*rect)
    if rect[3] == 0:
        return head
    table = []
    at = len(head) if layout == 1 else len(head) + 4 * (rect[3] + 1)
    table.append(at)
    for r in rows:
        at += len(r)
        table.append(at)
    return head + ints(*table) + b''.join(rows)


seeds = {
    'keyed': record(12, 6, (2, 1, 8, 4), [bytes([0x82, 1, 2, 0xC3, 3, 0x03]), b'', bytes([0x01, 0xC7, 2]),
                                          bytes([0x88, 0, 1, 2, 3, 0, 1, 2, 3])], key=0),
    'unkeyed': record(5, 2, (0, 0, 5, 2), [bytes([0xC5, 1]), bytes([0x82, 2, 3, 0x02, 0x81, 0])[:4] + bytes([0x81, 1])]),
    'layout0': record(6, 3, (1, 1, 4, 2), [bytes([0x84, 1, 2, 3, 0]), bytes([0x02, 0xC2, 3])], key=5, layout=0),
    'empty': record(7, 7, (0, 0, 0, 0), []),
    'unstored_palette': record(4, 1, (0, 0, 4, 1), [bytes([0xC4, 2])], kind=2),
    'wide_runs': record(300, 2, (0, 0, 300, 2), [bytes([0x7F, 0x7F, 0x2E]), bytes([0xFF, 1, 0xFF, 2, 0xFF, 3, 0xFF, 4, 0xC0 | 48, 5])],
                        key=9, palette=256),
    'decreasing': record(5, 2, (0, 0, 5, 2), [bytes([0xC5, 1]), bytes([0xC5, 2])])[:-18] + ints(0, 0, 0) + bytes([0xC5, 1, 0xC5, 2]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
print('wrote %d seeds to %s' % (len(seeds), out), file=sys.stderr)
