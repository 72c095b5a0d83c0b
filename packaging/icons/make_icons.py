#!/usr/bin/env python3
"""Draws the kit's application icon for the desktop's hicolor theme, with nothing but the standard
library: a rounded square filled with the kit's blue-to-mint gradient and the bold white "V" of the
updater's logo. Writes one PNG per size the desktop asks for (hicolor/<n>x<n>/apps/) and the same
shapes as an SVG (hicolor/scalable/apps/). Each pixel is sampled 4 x 4 times for anti-aliasing.
Run it after changing a shape:

    python3 packaging/icons/make_icons.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "images"))
from pngdraw import in_polygon, rounded_rect, write_png  # noqa: E402

NAME = "com.velmar.Host"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
SS = 4

BLUE = (0x12, 0xB7, 0xF5)
MINT = (0x78, 0xFF, 0xD7)

# In a 100 x 100 design box: the tile, and the "V" of two slanted bars meeting at the bottom.
TILE = (6.0, 6.0, 94.0, 94.0, 20.0)
V = [(20.0, 24.0), (35.0, 24.0), (50.0, 60.0), (65.0, 24.0), (80.0, 24.0), (57.0, 78.0), (43.0, 78.0)]

tile = rounded_rect(*TILE)


def sample(x, y):
    """(inside the tile, inside the V) at a point of the design box."""
    if not tile(x, y):
        return False, False
    return True, in_polygon(x, y, V)


def gradient(x, y):
    t = max(0.0, min(1.0, (x + y) / 200.0))
    return tuple(a + (b - a) * t for a, b in zip(BLUE, MINT))


def draw(size):
    scale = 100.0 / size
    pixels = []
    for py in range(size):
        for px in range(size):
            cover = 0.0
            colour = [0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) * scale
                    y = (py + (sy + 0.5) / SS) * scale
                    in_tile, in_v = sample(x, y)
                    if not in_tile:
                        continue
                    cover += 1
                    c = (255.0, 255.0, 255.0) if in_v else gradient(x, y)
                    for i in range(3):
                        colour[i] += c[i]
            if cover:
                pixels.append(tuple(int(round(c / cover)) for c in colour) + (int(round(255 * cover / (SS * SS))),))
            else:
                pixels.append((0, 0, 0, 0))
    return pixels


def svg():
    def points(poly):
        return " ".join("%g,%g" % p for p in poly)
    x0, y0, x1, y1, r = TILE
    return """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
  <defs>
    <linearGradient id="fill" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#%02X%02X%02X"/>
      <stop offset="1" stop-color="#%02X%02X%02X"/>
    </linearGradient>
  </defs>
  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#fill)"/>
  <polygon points="%s" fill="#FFFFFF"/>
</svg>
""" % (BLUE + MINT + (x0, y0, x1 - x0, y1 - y0, r, points(V)))


def main():
    for size in SIZES:
        folder = os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, NAME + ".png"), size, size, draw(size))
    folder = os.path.join(HERE, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, NAME + ".svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
