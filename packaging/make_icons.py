#!/usr/bin/env python3
"""Draws the desktop icon in the freedesktop theme sizes, from the same drawing as the
wizard's window icon. Standard library only.

Run from anywhere: python3 make_icons.py  (writes into icons/ beside it).
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "ui", "resources"))
from make_art import icon_image  # noqa: E402

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png(canvas, path):
    rows = bytearray()
    for row in canvas.px:
        rows.append(0)  # no filter
        for p in row:
            rows += bytes(p if p else (0, 0, 0, 0))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    for size in SIZES:
        folder = os.path.join(HERE, "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        png(icon_image(size), os.path.join(folder, "veldrane-loader.png"))


if __name__ == "__main__":
    main()
