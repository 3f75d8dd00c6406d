#!/usr/bin/env python3
"""The escape counts of an OpenEXR file, read by a parser of its own.

    exr_counts.py FILE

A reader independent of the program's and of the OpenEXR library, after
OpenEXR's account of its file layout: the magic number and version, every
attribute of the header, the table of offsets, and each scanline block of
a file of ZIP compression (zlib, its bytes split into those at even and at
odd places and stored as differences). It prints, one item a line:

    attribute NAME TYPE SIZE        every attribute, in the file's order
    pair NAME=VALUE                 each string attribute (the text pairs)
    window DATA_MIN_Y DATA_MAX_Y DISPLAY_WIDTH DISPLAY_HEIGHT
    counts Y N N ...                each row of the data window: channel N
    moduli Y BITS BITS ...          and channel Z2, each float as 8 hex digits

and exits with 1 and a line on standard error for anything it cannot read.
"""
import struct
import sys
import zlib


def fail(message):
    sys.stderr.write("exr_counts.py: " + message + "\n")
    sys.exit(1)


def c_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("latin-1"), end + 1


def undo_zip(data, size):
    raw = bytearray(zlib.decompress(data))
    if len(raw) != size:
        fail("a block decodes to %d bytes, not %d" % (len(raw), size))
    for i in range(1, size):
        raw[i] = (raw[i - 1] + raw[i] - 128) & 0xFF
    half = (size + 1) // 2
    out = bytearray(size)
    out[0::2] = raw[:half]
    out[1::2] = raw[half:]
    return bytes(out)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:4] != b"\x76\x2f\x31\x01":
        fail("not an OpenEXR file")
    version = struct.unpack_from("<I", data, 4)[0]
    if version != 2:
        fail("version field %#x: not a single-part scanline file" % version)
    at = 8
    attributes = {}
    while data[at] != 0:
        name, at = c_string(data, at)
        kind, at = c_string(data, at)
        size = struct.unpack_from("<i", data, at)[0]
        value = data[at + 4:at + 4 + size]
        at += 4 + size
        print("attribute %s %s %d" % (name, kind, size))
        if kind == "string":
            print("pair %s=%s" % (name, value.decode("latin-1")))
        attributes[name] = (kind, value)
    at += 1

    channels, place = [], 0
    chlist = attributes["channels"][1]
    while chlist[place] != 0:
        name, place = c_string(chlist, place)
        pixel_type, _, _, x_sampling, y_sampling = struct.unpack_from("<iB3sii", chlist, place)
        place += 16
        channels.append((name, pixel_type, x_sampling, y_sampling))
    if channels != [("N", 0, 1, 1), ("Z2", 2, 1, 1)]:
        fail("channels %r" % channels)
    if attributes["compression"][1] != b"\x03":
        fail("not ZIP compression")
    x0, y0, x1, y1 = struct.unpack("<4i", attributes["dataWindow"][1])
    dx0, dy0, dx1, dy1 = struct.unpack("<4i", attributes["displayWindow"][1])
    if (x0, dx0, dy0) != (0, 0, 0) or x1 != dx1:
        fail("windows %r %r" % ((x0, y0, x1, y1), (dx0, dy0, dx1, dy1)))
    width = x1 + 1
    print("window %d %d %d %d" % (y0, y1, dx1 + 1, dy1 + 1))

    blocks = (y1 - y0 + 16) // 16
    offsets = struct.unpack_from("<%dQ" % blocks, data, at)
    for index, offset in enumerate(offsets):
        first, size = struct.unpack_from("<ii", data, offset)
        if first != y0 + 16 * index:
            fail("block %d starts at row %d" % (index, first))
        rows = min(16, y1 + 1 - first)
        raw_size = rows * width * 8
        block = data[offset + 8:offset + 8 + size]
        raw = block if size == raw_size else undo_zip(block, raw_size)
        for r in range(rows):
            line = raw[r * width * 8:(r + 1) * width * 8]
            counts = struct.unpack_from("<%dI" % width, line, 0)
            moduli = struct.unpack_from("<%dI" % width, line, width * 4)
            print("counts %d %s" % (first + r, " ".join(str(n) for n in counts)))
            print("moduli %d %s" % (first + r, " ".join("%08x" % m for m in moduli)))
    end = offsets[-1] + 8 + struct.unpack_from("<i", data, offsets[-1] + 4)[0]
    if end != len(data):
        fail("%d bytes after the last block" % (len(data) - end))


if __name__ == "__main__":
    main()
