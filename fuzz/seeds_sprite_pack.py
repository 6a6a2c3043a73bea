#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_sprite_pack: small sprite-pack files."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'sprite_pack')
os.makedirs(out, exist_ok=True)


def pack(frames, reserved=bytes(16)):
    head = bytearray(reserved + bytes((i * 7 + c) & 255 for i in range(256) for c in range(4)) + bytes(12))
    table_at = len(head)
    body = bytearray()
    offsets = []
    at = table_at + 4 * len(frames)
    for (xo, yo, w, rows) in frames:
        offsets.append(at + len(body))
        record = bytes(8) + struct.pack('<iiII', xo, yo, w, len(rows)) + bytes(24)
        data = b''
        row_offsets = []
        for r in rows:
            row_offsets.append(len(data))
            data += bytes(r)
        body += record + b''.join(struct.pack('<I', o) for o in row_offsets) + data
    return bytes(head) + b''.join(struct.pack('<I', o) for o in offsets) + bytes(body)


literal = [0x85, 1, 2, 3, 4, 5]
seeds = {
    'one_frame': pack([(0, 0, 5, [literal, [0xC5, 9], [0x05]])]),
    'offsets_and_parts': pack([(-3, 4, 12, [[0x02, 0x83, 7, 8, 9, 0xC7, 4]] * 6),
                               (10, -2, 70, [[0x7F], [0xFF, 3, 0x87] + list(range(7))])],
                              reserved=bytes([2, 1, 250, 3, 5, 6, 0, 0, 1, 1, 1, 1, 9, 9, 9, 9])),
    'damaged_row': pack([(0, 0, 9, [[0x89, 1, 2]])]),
    'head_only': pack([]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
