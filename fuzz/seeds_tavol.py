#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_object_stream and fuzz_zip_entry (from any folder).

Object streams: each header form, packed payloads, header errors and factory/object references.
Zip archives: an entry "e" stored, deflated, zip64, encrypted and bzip2 (made by the zip tool),
LZMA, streamed with a data descriptor, and beside another entry (made by Python's zipfile).
"""
import io
import os
import struct
import subprocess
import tempfile
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def q4rw(version, flags, packer, packed, unpacked):
    return version + b"\0" + u32(flags, packer, 0, packed, unpacked)


def object_streams():
    refs1 = u32(2) + u32(3) + b"abc" + b"B" + u32(1) + u32(0) + u32(1) + b"C" + u32(2) + u32(0)
    refs_q1 = u32(2) + u32(3) + b"abc" + b"B" + u32(1) + u32(0xFFFFFFFF) + b"C" + u32(2)
    refs_q2 = u32(2) + struct.pack("<H", 0xFFFF) + u32(8) + b"g::Image" + b"B" + u32(3) + struct.pack("<H", 0) + b"C"
    packed = zlib.compress(refs_q2, 9)
    return {
        "headerless_refs": refs1,
        "bmp": b"BM" + bytes(60),
        "rw1_refs": q4rw(b"rw1", 0, 0, 0, 0) + refs_q1,
        "rw2_refs": q4rw(b"rw2", 0, 0, 0, 0) + refs_q2,
        "rw2_packed": q4rw(b"rw2", 1, 1, len(packed), len(refs_q2)) + packed,
        "rw1_packed_short": q4rw(b"rw1", 1, 1, len(packed) + 40, len(refs_q2)) + packed,
        "rw1_vexpack": q4rw(b"rw1", 1, 0, len(packed), len(refs_q2)) + packed,
        "rw1_encrypted": q4rw(b"rw1", 3, 1, 0, 0),
        "rw2_bad_packer": q4rw(b"rw2", 1, 9, 4, 4) + b"abcd",
        "rw2_short_header": b"rw2\0" + u32(1, 1),
        "text_header": b"tavol::io::Stream" + u32(5) + refs1,
        "text_header_short": b"tavol::io::Str",
        "bad_id": u32(0) + u32(9),
        "long_name": u32(5000) + b"x" * 16,
    }


class Pipe(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def zips(work):
    data = (b"pair tile score image sound\n" * 40)[:1000]
    with open(os.path.join(work, "e"), "wb") as f:
        f.write(data)

    def run(command):
        subprocess.run(command, shell=True, cwd=work, check=True, stdout=subprocess.DEVNULL)

    run("zip -q -0 stored.zip e")
    run("zip -q -9 deflated.zip e")
    run("zip -q -fz zip64.zip e")
    run("zip -q -P pw encrypted.zip e")
    run("zip -q -Z bzip2 bzip2.zip e")
    with zipfile.ZipFile(os.path.join(work, "lzma.zip"), "w", zipfile.ZIP_LZMA) as z:
        z.writestr("e", data)
    with zipfile.ZipFile(os.path.join(work, "two.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("E", b"BM" + bytes(30))
        z.writestr("other", data)
    # Written to a pipe: sizes and CRC follow the data in a data descriptor.
    with open(os.path.join(work, "streamed.zip"), "wb") as f:
        with zipfile.ZipFile(Pipe(f), "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("e", "w") as entry:
                entry.write(data)
    names = ["stored", "deflated", "zip64", "encrypted", "bzip2", "lzma", "two", "streamed"]
    return {name: open(os.path.join(work, name + ".zip"), "rb").read() for name in names}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write(os.path.join(ROOT, "object_stream"), object_streams())
with tempfile.TemporaryDirectory() as work:
    write(os.path.join(ROOT, "zip_entry"), zips(work))
