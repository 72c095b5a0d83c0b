#!/usr/bin/env python3
"""Draws Pollmark's four images (PNG, RGBA) with nothing but the standard library.

    python3 plugins/pollmark/make_images.py

rewrites images/: the card behind the vote (vote_back.png, 348 x 460), the bar track
(vote_proc_back.png) and the two bar fills (blue for an answer, orange for the leading one), all
266 x 10. Shapes are coverage functions sampled 4 x 4 times per pixel for smooth edges.
The layout the overlay draws on the card: title at (66, 102), answer rows at y 146 + 54 n with their
bars at y 172 + 54 n, percentages at x 296, the seconds right-aligned at x 196, y 382, the status
line centred on x 174, y 428.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..", "tools", "images"))
from pngdraw import circle, rounded_rect, write_png as write_png_at  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
SS = 4


def write_png(name, w, h, pixels):
    write_png_at(os.path.join(OUT, name), w, h, pixels)


def render(w, h, layers):
    """layers: list of (shape, rgba) painted in order with source-over."""
    pixels = []
    for y in range(h):
        for x in range(w):
            out = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for shape, colour in layers:
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if shape(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                a = colour[3] / 255.0 * hits / (SS * SS)
                for i in range(3):
                    out[i] = colour[i] / 255.0 * a + out[i] * (1 - a)
                out[3] = a + out[3] * (1 - a)
            alpha = out[3]
            if alpha <= 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(int(round(min(1.0, c / alpha) * 255)) for c in out[:3]) + (int(round(alpha * 255)),))
    return pixels


def main():
    os.makedirs(OUT, exist_ok=True)
    w, h = 348, 460
    card = rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, 14)
    inner = rounded_rect(2.5, 2.5, w - 2.5, h - 2.5, 12)
    header = lambda px, py: inner(px, py) and py < 84
    # Speech bubble in the header and a small one before the title.
    bubble = rounded_rect(146, 22, 202, 60, 10)
    tail = lambda px, py: 156 <= px <= 170 and 58 <= py <= 70 and (px - 156) >= (py - 58) * 1.2
    dot1, dot2, dot3 = circle(162, 41, 4), circle(174, 41, 4), circle(186, 41, 4)
    title_mark = rounded_rect(20, 100, 56, 122, 6)
    divider = lambda px, py: 20 <= px <= w - 20 and 362 <= py <= 364
    clock = lambda px, py: (px - 230) ** 2 + (py - 398) ** 2 <= 13 ** 2 and (px - 230) ** 2 + (py - 398) ** 2 >= 10 ** 2
    hand1 = lambda px, py: 229 <= px <= 231.5 and 390 <= py <= 399
    hand2 = lambda px, py: 229 <= px <= 237 and 397 <= py <= 399.5
    layers = [
        (card, (214, 222, 230, 255)),
        (inner, (255, 255, 255, 255)),
        (header, (46, 158, 202, 255)),
        (bubble, (255, 255, 255, 255)),
        (tail, (255, 255, 255, 255)),
        (dot1, (46, 158, 202, 255)),
        (dot2, (46, 158, 202, 255)),
        (dot3, (46, 158, 202, 255)),
        (title_mark, (46, 158, 202, 255)),
        (divider, (230, 234, 238, 255)),
        (clock, (46, 158, 202, 255)),
        (hand1, (46, 158, 202, 255)),
        (hand2, (46, 158, 202, 255)),
    ]
    write_png("vote_back.png", w, h, render(w, h, layers))

    bw, bh = 266, 10
    bar = rounded_rect(0.0, 0.0, bw, bh, 5)
    write_png("vote_proc_back.png", bw, bh, render(bw, bh, [(bar, (232, 236, 240, 255))]))
    write_png("vote_proc_light_blue.png", bw, bh, render(bw, bh, [(bar, (46, 158, 202, 255))]))
    write_png("vote_proc_light_orange.png", bw, bh, render(bw, bh, [(bar, (240, 128, 40, 255))]))


if __name__ == "__main__":
    main()
