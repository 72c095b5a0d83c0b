#!/usr/bin/env python3
"""Draws tendwell's application icon (tendwell.ico) with nothing but the standard library.

The picture: a rounded square in the kit's blue-to-mint gradient holding a white window outline
with a filled title bar, the window that the helper keeps. Every size is drawn on its own from the
same shapes in unit coordinates, each pixel sampled 4 x 4 times for anti-aliasing, so the small
sizes stay sharp instead of being scaled down.

The icon holds seven images, 256, 128, 64, 48, 32, 24 and 16 pixels, all 32-bit with alpha: the
256-pixel image as PNG (what Windows expects at that size), the others as 32-bit DIBs with their
AND mask. Run it after changing a shape:

    python3 helper/res/make_icon.py

It rewrites tendwell.ico next to this script; tendwell.rc compiles it in as icon 108.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..", "tools", "images"))
from pngdraw import png_bytes, rounded_frame, rounded_rect  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tendwell.ico")
SIZES = [256, 128, 64, 48, 32, 24, 16]
SS = 4

BLUE = (0x12, 0xB7, 0xF5)
MINT = (0x78, 0xFF, 0xD7)
WHITE = (255, 255, 255)

# Shapes in unit coordinates (0..1 across the icon).
TILE = rounded_rect(0.04, 0.04, 0.96, 0.96, 0.20)
WINDOW = rounded_frame(0.20, 0.26, 0.80, 0.76, 0.05, 0.065)
TITLE_BAR = rounded_rect(0.20, 0.26, 0.80, 0.38, 0.05)


def sample(u, v):
    """Colour and coverage of one sample point: the white window over the gradient tile."""
    if WINDOW(u, v) or TITLE_BAR(u, v):
        return WHITE, 1.0
    if TILE(u, v):
        t = max(0.0, min(1.0, (u + 0.6 * v) / 1.6))
        return tuple(a + (b - a) * t for a, b in zip(BLUE, MINT)), 1.0
    return (0, 0, 0), 0.0


def draw(size):
    """size x size RGBA tuples, row by row from the top."""
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    rgb, a = sample((px + (sx + 0.5) / SS) / size, (py + (sy + 0.5) / SS) / size)
                    for i in range(3):
                        acc[i] += rgb[i] * a
                    acc[3] += a
            if acc[3] == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(int(round(acc[i] / acc[3])) for i in range(3))
                              + (int(round(255 * acc[3] / (SS * SS))),))
    return pixels


def dib_bytes(size, pixels):
    """A 32-bit icon DIB: header with doubled height, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if pixels[y * size + x][3] == 0:  # fully transparent: set in the AND mask
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(colour) + bytes(mask)


def main():
    images = []
    for size in SIZES:
        pixels = draw(size)
        images.append(png_bytes(size, size, pixels) if size == 256 else dib_bytes(size, pixels))
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size  # 0 stands for 256 in the directory
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(OUT, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
