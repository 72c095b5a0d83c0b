#!/usr/bin/env python3
"""Draws the updater's logo (233 x 103 PNG, RGBA) with nothing but the standard library.

The picture: a ring with an upward arrow (the update mark) on the left and a bold "V" built from
two slanted bars on the right, both filled with the window's blue-to-mint gradient, on a transparent
background. Each pixel is sampled 4 x 4 times for anti-aliasing. Run it after changing a shape:

    python3 patcher/res/make_logo.py

It rewrites logo.png next to this script; patcher.qrc serves it as ":/res/logo.png".
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..", "tools", "images"))
from pngdraw import in_polygon, write_png  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.png")
W, H = 233, 103
SS = 4

BLUE = (0x12, 0xB7, 0xF5)
MINT = (0x78, 0xFF, 0xD7)


# The update mark: a ring (open at the top right) around an upward arrow.
CX, CY, R_OUT, R_IN = 51.5, 51.5, 44.0, 35.0
ARROW_HEAD = [(51.5, 18.0), (74.0, 44.0), (60.0, 44.0), (60.0, 44.0), (43.0, 44.0), (29.0, 44.0)]
ARROW_STEM = [(43.0, 43.0), (60.0, 43.0), (60.0, 80.0), (43.0, 80.0)]

# The "V": two slanted bars meeting at the bottom, and a short underline.
V_LEFT = [(112.0, 14.0), (132.0, 14.0), (166.0, 86.0), (150.0, 90.0)]
V_RIGHT = [(200.0, 14.0), (220.0, 14.0), (170.0, 90.0), (154.0, 86.0)]


def covered(x, y):
    d = math.hypot(x - CX, y - CY)
    if R_IN <= d <= R_OUT:
        angle = math.degrees(math.atan2(CY - y, x - CX))  # 0 = right, 90 = up
        if not (20.0 <= angle <= 70.0):  # the gap that makes it read as "turning"
            return True
    if in_polygon(x, y, ARROW_HEAD) or in_polygon(x, y, ARROW_STEM):
        return True
    if in_polygon(x, y, V_LEFT) or in_polygon(x, y, V_RIGHT):
        return True
    return False


def colour(x, y):
    t = max(0.0, min(1.0, (x + 0.35 * y) / (W + 0.35 * H)))
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(BLUE, MINT))


def main():
    pixels = []
    for y in range(H):
        for x in range(W):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if covered(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                        hits += 1
            alpha = int(round(255 * hits / (SS * SS)))
            r, g, b = colour(x + 0.5, y + 0.5)
            pixels.append((r, g, b, alpha) if alpha else (0, 0, 0, 0))
    write_png(OUT, W, H, pixels)


if __name__ == "__main__":
    main()
