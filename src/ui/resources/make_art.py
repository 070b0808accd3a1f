#!/usr/bin/env python3
"""Draws the wizard's built-in pictures: the logo, the button faces, the printer,
the drive and folder pictures and the window icon. Standard library only.

Run from anywhere: python3 make_art.py  (writes into the art/ folder beside it).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "art")

# 5 x 7 capitals for the texts drawn into the pictures.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10011", "10001", "10001", "01111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def outline(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def pill(self, x0, y0, x1, y1, shade):
        """A horizontal pill; shade(y) gives the colour of each row."""
        r = (y1 - y0) / 2.0
        cy = y0 + r
        for y in range(y0, y1):
            dy = abs(y + 0.5 - cy)
            half = (max(0.0, r * r - dy * dy)) ** 0.5
            left = x0 + r - half
            right = x1 - r + half
            for x in range(x0, x1):
                if left <= x + 0.5 <= right:
                    self.put(x, y, shade(y))

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0:
                    self.put(x, y, c)

    def text(self, x, y, s, c, scale=1, spacing=1):
        for ch in s:
            glyph = GLYPHS[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + gx * scale, y + gy * scale,
                                  x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += (5 + spacing) * scale

    def text_centred(self, s, c, scale=1, dy=0, dx=0):
        width = len(s) * 6 * scale - scale + 1
        self.text((self.w - width) // 2 + dx, (self.h - 7 * scale) // 2 + dy, s, c, scale)


def bmp24(canvas, path):
    row_bytes = (canvas.w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(canvas.px):
        line = bytearray()
        for (r, g, b) in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        data += line
    write_bmp(path, canvas.w, canvas.h, 24, b"", bytes(data))


# The 16 colours of the classic 4-bit palette; index 1 is RGB(128,0,0), the
# transparent colour of the small pictures.
PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def bmp4(canvas, path):
    row_bytes = ((canvas.w + 1) // 2 + 3) & ~3
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE16)
    data = bytearray()
    for row in reversed(canvas.px):
        idx = [PALETTE16.index(c) for c in row] + [0]
        line = bytearray(
            (idx[i] << 4) | idx[i + 1] for i in range(0, canvas.w, 2))
        line += b"\0" * (row_bytes - len(line))
        data += line
    write_bmp(path, canvas.w, canvas.h, 4, palette, bytes(data))


def write_bmp(path, w, h, bits, palette, pixels):
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pixels),
                       2835, 2835, 16 if bits == 4 else 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


# ---- the pictures -------------------------------------------------------------

GREY = (205, 205, 205)
NAVY = (0, 0, 128)
WHITE = (255, 255, 255)


def logo():
    c = Canvas(151, 31, GREY)
    c.ellipse(15, 15, 13, 13, NAVY)
    c.ellipse(15, 15, 8, 8, GREY)
    c.rect(15, 11, 29, 20, GREY)
    c.text(34, 8, "CORVANE", NAVY, scale=2, spacing=1)
    c.rect(34, 26, 148, 28, (200, 0, 0))
    return c


def face(caption, state, width):
    """state: U normal, D pressed, X disabled."""
    c = Canvas(width, 23, GREY)
    if state == "X":
        top, bottom, ink = (150, 160, 190), (120, 130, 160), (175, 175, 185)
    elif state == "D":
        top, bottom, ink = (0, 30, 110), (40, 90, 200), WHITE
    else:
        top, bottom, ink = (60, 110, 220), (0, 40, 140), WHITE

    def shade(y):
        t = y / 22.0
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))

    c.pill(0, 0, width, 23, lambda y: (90, 90, 110))
    c.pill(1, 1, width - 1, 22, shade)
    # Drawn twice a pixel apart for bold capitals.
    c.text_centred(caption.upper(), ink, dy=1 if state == "D" else 0)
    c.text_centred(caption.upper(), ink, dy=1 if state == "D" else 0, dx=1)
    return c


def printer():
    c = Canvas(303, 250, GREY)
    body, dark, light = (225, 225, 220), (90, 90, 95), (245, 245, 240)
    c.rect(95, 20, 210, 90, WHITE)              # paper coming out at the top
    for y in range(35, 80, 10):
        c.rect(110, y, 195, y + 2, (170, 170, 170))
    c.rect(40, 80, 263, 200, body)              # body
    c.outline(40, 80, 263, 200, dark)
    c.rect(40, 80, 263, 95, light)              # top cover
    c.outline(40, 80, 263, 95, dark)
    c.rect(70, 150, 233, 165, (60, 60, 65))      # paper slot
    c.rect(60, 200, 243, 215, dark)             # foot
    c.rect(200, 110, 250, 135, (40, 60, 90))    # panel display
    c.ellipse(215, 145, 4, 4, (0, 160, 0))      # keys
    c.ellipse(230, 145, 4, 4, NAVY)
    c.ellipse(245, 145, 4, 4, (200, 0, 0))
    c.text(55, 110, "VELDRANE", NAVY, scale=2)
    return c


TRANSPARENT = (128, 0, 0)
BLACK, DGREY, LGREY = (0, 0, 0), (128, 128, 128), (192, 192, 192)
YELLOW, OLIVE, BLUE, GREEN = (255, 255, 0), (128, 128, 0), (0, 0, 255), (0, 255, 0)


def small_drive(kind):
    c = Canvas(16, 16, TRANSPARENT)
    if kind == "cd":
        c.ellipse(7.5, 7.5, 7, 7, LGREY)
        c.ellipse(7.5, 7.5, 2, 2, WHITE)
        c.put(7, 7, TRANSPARENT)
        c.rect(3, 3, 6, 5, WHITE)
    elif kind == "removable":
        c.rect(1, 2, 15, 14, DGREY)
        c.rect(3, 2, 12, 7, LGREY)
        c.rect(9, 3, 11, 6, BLACK)
        c.rect(3, 9, 13, 13, WHITE)
    else:
        c.rect(1, 5, 15, 12, LGREY)
        c.outline(1, 5, 15, 12, BLACK)
        c.rect(3, 9, 5, 10, GREEN if kind == "fixed" else BLUE)
        if kind == "network":
            c.rect(7, 12, 9, 15, BLACK)
            c.rect(3, 14, 13, 15, BLACK)
    return c


def small_folder(open_):
    c = Canvas(16, 16, TRANSPARENT)
    c.rect(1, 3, 7, 5, OLIVE)
    c.rect(1, 4, 14, 14, OLIVE)
    c.rect(2, 5, 13, 13, YELLOW)
    if open_:
        for y in range(8, 14):
            x0 = 3 + (13 - y) // 2
            c.rect(x0, y, x0 + 12, y + 1, YELLOW)
        c.rect(3, 7, 16, 8, OLIVE)
    return c


def icon_image(size):
    """The window icon: a printer with a yellow flash across it, RGBA rows."""
    s = size / 32.0
    c = Canvas(size, size, None)

    def box(x0, y0, x1, y1, col):
        c.rect(int(x0 * s), int(y0 * s), max(int(x0 * s) + 1, int(x1 * s + 0.5)),
               max(int(y0 * s) + 1, int(y1 * s + 0.5)), col + (255,))

    box(8, 2, 24, 12, (0, 0, 0))            # paper at the back
    box(9, 3, 23, 12, WHITE)
    box(2, 11, 30, 24, (0, 0, 0))           # body
    box(3, 12, 29, 23, NAVY)
    box(22, 14, 26, 16, (0, 255, 0))        # power lamp
    box(7, 20, 25, 30, (0, 0, 0))           # paper out at the front
    box(8, 20, 24, 29, WHITE)
    for y in (23, 26):
        box(10, y, 22, y + 1, (160, 160, 160))
    flash = [(14, 8, 19), (13, 10, 17), (12, 12, 15), (12, 14, 18), (14, 16, 17),
             (13, 18, 16), (12, 20, 15)]
    for x, y, x1 in flash:                  # a zigzag drawn two rows at a time
        box(x, y, x1, y + 2, (255, 220, 0))
    return c


def ico(path, sizes):
    entries, blobs = [], []
    for size in sizes:
        c = icon_image(size)
        pixels = bytearray()
        for row in reversed(c.px):
            for p in row:
                r, g, b, a = p if p else (0, 0, 0, 0)
                pixels += bytes((b, g, r, a))
        mask_row = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(c.px):
            bits = bytearray(mask_row)
            for x, p in enumerate(row):
                if not p:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                           len(pixels) + len(mask), 0, 0, 0, 0)
        blob = info + bytes(pixels) + bytes(mask)
        entries.append((size, blob))
        blobs.append(blob)
    offset = 6 + 16 * len(entries)
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    for size, blob in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                           len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, "wb") as f:
        f.write(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    bmp24(logo(), os.path.join(OUT, "142.bmp"))
    bmp4(small_drive("cd"), os.path.join(OUT, "143.bmp"))
    bmp4(small_drive("removable"), os.path.join(OUT, "144.bmp"))
    bmp4(small_folder(True), os.path.join(OUT, "145.bmp"))
    bmp4(small_folder(False), os.path.join(OUT, "146.bmp"))
    bmp4(small_drive("fixed"), os.path.join(OUT, "147.bmp"))
    bmp4(small_drive("network"), os.path.join(OUT, "148.bmp"))
    bmp24(printer(), os.path.join(OUT, "149.bmp"))
    for caption in ("Back", "Next", "Exit"):
        for state in "UDX":
            bmp24(face(caption, state, 75),
                  os.path.join(OUT, caption.upper() + state + ".bmp"))
    for state in "UDX":
        bmp24(face("Program", state, 112), os.path.join(OUT, "PROGRAM" + state + ".bmp"))
    ico(os.path.join(OUT, "154.ico"),
        [16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 96, 104, 112, 128])


if __name__ == "__main__":
    main()
