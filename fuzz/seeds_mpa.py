#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_mpa_stream and fuzz_mpa_frames (from any folder).

Short streams made by lame (MPEG-1, MPEG-2, MPEG-2.5 Layer III, joint stereo, CRC, free format) and
twolame (Layer II, also VBR), streams of one channel then two, of one bitrate then another, of one
rate then another, a stream led by bytes holding a false header, a hand-made Layer I stream; the
frames corpus holds the same streams cut into frames with 16-bit lengths.
"""
import math
import os
import struct
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def wav(path, rate, channels, seconds):
    n = int(rate * seconds)
    data = bytearray()
    for i in range(n):
        for c in range(channels):
            v = 0.5 * math.sin(2 * math.pi * (440 + 220 * c) * i / rate)
            v += 0.3 * math.sin(2 * math.pi * 3000 * i / rate) * (1 if (i // 2000) % 2 else 0)
            data += struct.pack("<h", int(v * 30000))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    header += struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16)
    with open(path, "wb") as f:
        f.write(header + b"data" + struct.pack("<I", len(data)) + data)


def frame_lengths(stream):
    """Offsets and lengths of the frames of a constant-bitrate stream (free format: distance)."""
    rates = {(1, 0): [44100, 48000, 32000], (0, 1): [22050, 24000, 16000], (0, 2): [11025, 12000, 8000]}
    l3 = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
          0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
    l2 = {1: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
          0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
    pos, out = 0, []
    while pos + 4 <= len(stream) and stream[pos] == 0xFF:
        b1, b2 = stream[pos + 1], stream[pos + 2]
        ident, layer = (b1 >> 3) & 1, (b1 >> 1) & 3
        key = (1, 0) if ident else ((0, 1) if b1 >> 4 == 0xF else (0, 2))
        rate = rates[key][(b2 >> 2) & 3]
        index, pad = b2 >> 4, (b2 >> 1) & 1
        if index == 0:
            nxt = stream.find(stream[pos:pos + 2], pos + 4)
            length = (nxt if nxt > 0 else len(stream)) - pos
        elif layer == 1:
            length = (144 if ident else 72) * l3[ident][index] * 1000 // rate + pad
        elif layer == 2:
            length = 144 * l2[ident][index] * 1000 // rate + pad
        else:
            length = (12 * [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448][index] * 1000 // rate + pad) * 4
        out.append((pos, length))
        pos += length
    return out


def layer1():
    """Three mono Layer I frames at 32 kbit/s 32 kHz with a few allocated subbands."""
    frames = b""
    for f in range(3):
        bits = "1111111111111111" + "0001" + "10" + "0" + "0" + "11" + "00" + "0" + "0" + "00"
        alloc = ["0011", "0010", "0001"] + ["0000"] * 29
        bits += "".join(alloc) + "101000" + "100100" + "110000"
        for s in range(12):
            bits += format((s * 3 + f) % 15, "04b") + format(s % 7, "03b") + format(s % 3, "02b")
        bits += "0" * (-len(bits) % 8)
        data = int(bits, 2).to_bytes(len(bits) // 8, "big")
        frames += data + b"\0" * (48 - len(data))
    return frames


def main():
    streams = {}
    with tempfile.TemporaryDirectory() as tmp:
        for rate, channels in ((44100, 2), (22050, 1), (8000, 1), (32000, 2), (48000, 2)):
            wav(os.path.join(tmp, "%d_%d.wav" % (rate, channels)), rate, channels, 0.12)
        jobs = [
            ("l3_128_joint", "lame --quiet -t -b 128 -m j", "44100_2"),
            ("l3_32_crc_short", "lame --quiet -t -b 32 -p", "44100_2"),
            ("l3_free", "lame --quiet -t --freeformat -b 64", "32000_2"),
            ("l3_lsf_mono", "lame --quiet -t -b 24", "22050_1"),
            ("l3_mpeg25", "lame --quiet -t -b 8", "8000_1"),
            ("l2_192", "twolame --quiet -b 192", "44100_2"),
            ("l2_lsf", "twolame --quiet -b 32 -m m", "22050_1"),
            ("l2_vbr", "twolame --quiet -v -V 5", "44100_2"),
        ]
        # Parts of streams whose channel count changes: one channel, then two.
        parts = [
            ("l3_mono_part", "lame --quiet -t -b 64 -m m --resample 44.1", "44100_2"),
            ("l2_mono_part", "twolame --quiet -b 192 -m m", "44100_2"),
            # Parts of streams whose bitrate or rate changes.
            ("l2_64_part", "twolame --quiet -b 64", "44100_2"),
            ("l3_48k_part", "lame --quiet -t -b 128", "48000_2"),
        ]
        for name, command, source in jobs + parts:
            out = os.path.join(tmp, name + ".mpa")
            subprocess.run(command.split() + [os.path.join(tmp, source + ".wav"), out], check=True)
            with open(out, "rb") as f:
                streams[name] = f.read()
        streams["mode_switch_l3"] = streams.pop("l3_mono_part")[:3000] + streams["l3_128_joint"][:3000]
        streams["mode_switch_l2"] = streams.pop("l2_mono_part")[:3000] + streams["l2_192"][:3000]
        streams["bitrate_switch_l2"] = streams["l2_192"][:3000] + streams.pop("l2_64_part")[:3000]
        streams["rate_switch_l3"] = streams["l3_128_joint"][:2000] + streams.pop("l3_48k_part")[:2000]
        lead = bytes((i * 37 + 11) % 255 for i in range(300))
        streams["false_header_lead_l3"] = lead[:120] + b"\xff\xfb\x90\x64" + lead[124:] + streams["l3_128_joint"][:3000]
    streams["l1_mono"] = layer1()
    for target in ("mpa_stream", "mpa_frames"):
        os.makedirs(os.path.join(ROOT, target), exist_ok=True)
    for i, (name, stream) in enumerate(sorted(streams.items())):
        form = bytes([(i * 0x13) & 0x2B])   # output form: arrangement, 8-bit, reduction
        with open(os.path.join(ROOT, "mpa_stream", name + ".bin"), "wb") as f:
            f.write(form + stream[:6000])
        frames = form
        for pos, length in frame_lengths(stream)[:6]:
            frames += struct.pack("<H", length) + stream[pos:pos + length]
        with open(os.path.join(ROOT, "mpa_frames", name + ".bin"), "wb") as f:
            f.write(frames)


if __name__ == "__main__":
    main()
