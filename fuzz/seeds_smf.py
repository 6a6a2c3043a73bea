#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_smf (from any folder).

Small Standard MIDI Files: format 0 and 1, running status, several tempos, text and other meta
events, a system-exclusive message and an escape, a longer header chunk, SMPTE time division, and
the same piece inside a RIFF "RMID" form.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "smf")


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    body = b"".join(vlq(delta) + data for delta, data in events) + b"\x00\xFF\x2F\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, tracks, extra=b""):
    header = struct.pack(">HHH", fmt, len(tracks), division) + extra
    return b"MThd" + struct.pack(">I", len(header)) + header + b"".join(tracks)


def rmid(data):
    info = b"DISP" + struct.pack("<I", 3) + b"\x01\x02\x03\x00"
    body = b"RMID" + info + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    os.makedirs(ROOT, exist_ok=True)
    conductor = track([(0, b"\xFF\x51\x03\x06\x1A\x80"), (0, b"\xFF\x03\x04tune"),
                       (192, b"\xFF\x51\x03\x09\x27\xC0"), (96, b"\xFF\x06\x03end")])
    melody = track([(0, b"\xC0\x0B"), (0, b"\x90\x3C\x64"), (0, b"\x40\x64"), (48, b"\xFF\x01\x02hi"),
                    (48, b"\x80\x3C\x00"), (0, b"\x40\x00"), (10, b"\xF0\x05\x7E\x7F\x09\x01\xF7"),
                    (5, b"\xF7\x01\xF8"), (20, b"\xE0\x10\x50"), (0, b"\xB0\x07\x64"), (30, b"\xD0\x30"),
                    (30, b"\xA0\x3C\x10")])
    drums = track([(0, b"\x99\x24\x7F"), (96, b"\x89\x24\x00"), (96, b"\x99\x26\x7F"), (96, b"\x89\x26\x00")])
    seeds = {
        "format0.mid": smf(0, 96, [track([(0, b"\x90\x3C\x40"), (0, b"\x3E\x40"), (96, b"\x80\x3C\x00"),
                                          (0, b"\x3E\x00")])]),
        "format1.mid": smf(1, 480, [conductor, melody, drums]),
        "header10.mid": smf(1, 96, [melody], extra=b"\x00\x00\x00\x00"),
        "smpte.mid": smf(0, 0xE728, [drums]),
        "rmid.rmi": rmid(smf(1, 120, [conductor, drums])),
        "empty_track.mid": smf(1, 96, [track([])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(ROOT, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
