#!/usr/bin/env python3
"""Draws the widget library's images (PNG, RGBA) with nothing but the standard library.

Every picture is a handful of shapes given as coverage functions; each pixel is sampled 4 x 4
times for anti-aliasing. Run it from anywhere after changing a shape:

    python3 widgets/res/make_images.py

It rewrites the PNG files next to this script; the .qrc lists them under ":/res/".
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..", "tools", "images"))
from pngdraw import circle, polygon, polyline, ring, rounded_frame, rounded_rect, segment, write_png as write_png_at  # noqa: E402

OUT = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per axis

WHITE = (255, 255, 255, 255)
DIM = (255, 255, 255, 170)
BLUE = (18, 183, 245, 255)
CYAN = (0, 218, 255, 255)
GREY = (111, 115, 160, 255)
LIGHT = (147, 152, 207, 255)
DARK = (13, 14, 22, 235)
INK = (51, 51, 51, 255)      # the dialogs' text colour on their light body
MUTED = (160, 167, 177, 255)  # their disabled text colour


def write_png(name, w, h, pixels):
    write_png_at(os.path.join(OUT, name), w, h, pixels)


def render(name, w, h, layers):
    """layers: list of (inside(x, y) -> bool, rgba); later layers are drawn over earlier ones."""
    pixels = []
    for py in range(h):
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    c = [0.0, 0.0, 0.0, 0.0]
                    for inside, rgba in layers:
                        if inside(x, y):
                            a = rgba[3] / 255.0
                            for i in range(3):
                                c[i] = rgba[i] / 255.0 * a + c[i] * (1 - a)
                            c[3] = a + c[3] * (1 - a)
                    for i in range(4):
                        acc[i] += c[i]
            n = SS * SS
            a = acc[3] / n
            if a <= 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(int(round(min(1.0, acc[i] / n / a) * 255)) for i in range(3))
                              + (int(round(a * 255)),))
    write_png(name, w, h, pixels)


# ---- images -------------------------------------------------------------------------------

def main():
    # Close button, 32 x 32: a cross.
    cross = polyline([(11, 11), (21, 21)], 2.2)
    cross2 = polyline([(21, 11), (11, 21)], 2.2)
    x = lambda a, b: cross(a, b) or cross2(a, b)
    render("close_normal.png", 32, 32, [(x, DIM)])
    render("close_hover.png", 32, 32, [(circle(16, 16, 15), (255, 255, 255, 30)), (x, WHITE)])
    render("close_click.png", 32, 32, [(circle(16, 16, 15), (255, 255, 255, 20)), (x, BLUE)])

    # Minimise button, 26 x 26: a bar.
    bar = segment(8, 13, 18, 13, 2.2)
    render("mini_normal.png", 26, 26, [(bar, DIM)])
    render("mini_hover.png", 26, 26, [(circle(13, 13, 12), (255, 255, 255, 30)), (bar, WHITE)])
    render("mini_click.png", 26, 26, [(circle(13, 13, 12), (255, 255, 255, 20)), (bar, BLUE)])

    # Horizontal slider handle, 20 x 20.
    render("h_slider_normal.png", 20, 20, [(circle(10, 10, 7), WHITE), (ring(10, 10, 7, 2), BLUE)])
    render("h_slider_hover.png", 20, 20, [(circle(10, 10, 9), (18, 183, 245, 70)),
                                         (circle(10, 10, 7), WHITE), (ring(10, 10, 7, 2), CYAN)])

    # Volume pop-up: background and handle.
    render("volume_back.png", 36, 140, [(rounded_rect(0, 0, 36, 132, 4), DARK),
                                       (polygon([(12, 132), (24, 132), (18, 139)]), DARK)])
    render("slider_normal.png", 14, 14, [(circle(7, 7, 6), WHITE)])
    render("slider_hover.png", 14, 14, [(circle(7, 7, 7), (18, 183, 245, 90)), (circle(7, 7, 5.5), WHITE)])
    render("slider_click.png", 14, 14, [(circle(7, 7, 6), BLUE), (circle(7, 7, 3), WHITE)])

    # Combo box and spin box arrows, 10 x 6.
    down = polyline([(1.5, 1.5), (5, 4.5), (8.5, 1.5)], 1.6)
    up = polyline([(1.5, 4.5), (5, 1.5), (8.5, 4.5)], 1.6)
    render("arrow_down_normal.png", 10, 6, [(down, DIM)])
    render("arrow_down_hover.png", 10, 6, [(down, BLUE)])
    render("arrow_up_normal.png", 10, 6, [(up, DIM)])
    render("arrow_up_hover.png", 10, 6, [(up, BLUE)])
    # The same arrows for light fields (the settings dialogs' white body), and their disabled look.
    render("arrow_down_dark.png", 10, 6, [(down, INK)])
    render("arrow_up_dark.png", 10, 6, [(up, INK)])
    render("arrow_down_dark_disabled.png", 10, 6, [(down, MUTED)])
    render("arrow_up_dark_disabled.png", 10, 6, [(up, MUTED)])

    # Radio button indicators, 16 x 16.
    render("radio_uncheck.png", 16, 16, [(ring(8, 8, 7.5, 1.5), GREY)])
    render("radio_uncheck_hover.png", 16, 16, [(ring(8, 8, 7.5, 1.5), BLUE)])
    render("radio_check.png", 16, 16, [(ring(8, 8, 7.5, 1.5), BLUE), (circle(8, 8, 4), BLUE)])

    # Check box indicators, 16 x 16.
    tick = polyline([(4, 8.2), (7, 11.2), (12.2, 5)], 1.8)
    render("check_uncheck.png", 16, 16, [(rounded_frame(0.5, 0.5, 15.5, 15.5, 2.5, 1.5), GREY)])
    render("check_uncheck_hover.png", 16, 16, [(rounded_frame(0.5, 0.5, 15.5, 15.5, 2.5, 1.5), BLUE)])
    render("check_check.png", 16, 16, [(rounded_rect(0.5, 0.5, 15.5, 15.5, 2.5), BLUE), (tick, WHITE)])

    # Sub-menu arrow, 6 x 9.
    right = polygon([(1, 1), (5.5, 4.5), (1, 8)])
    render("mini_right_arrow_normal.png", 6, 9, [(right, DIM)])
    render("mini_right_arrow_hover.png", 6, 9, [(right, BLUE)])
    render("mini_right_arrow_click.png", 6, 9, [(right, CYAN)])

    # Calendar: month arrows (8 x 12) and the pop-up button's icon (16 x 16).
    prev = polyline([(6, 1.5), (2, 6), (6, 10.5)], 1.6)
    nxt = polyline([(2, 1.5), (6, 6), (2, 10.5)], 1.6)
    render("calendar_prev_normal.png", 8, 12, [(prev, DIM)])
    render("calendar_prev_hover.png", 8, 12, [(prev, BLUE)])
    render("calendar_next_normal.png", 8, 12, [(nxt, DIM)])
    render("calendar_next_hover.png", 8, 12, [(nxt, BLUE)])
    page = rounded_frame(1, 2.5, 15, 15, 2, 1.4)
    head = rounded_rect(1, 2.5, 15, 6.5, 1.5)
    rings = lambda a, b: segment(5, 1, 5, 4, 1.6)(a, b) or segment(11, 1, 11, 4, 1.6)(a, b)
    dots = lambda a, b: any(circle(cx, cy, 0.9)(a, b) for cx in (5, 8, 11) for cy in (9.5, 12.2))
    render("calendar_icon.png", 16, 16, [(page, DIM), (head, DIM), (rings, WHITE), (dots, DIM)])

    # Warning toast icon, 16 x 16: an "i" in a blue disc.
    i_dot = circle(8, 4.6, 1.2)
    i_bar = segment(8, 7.2, 8, 11.8, 1.9)
    render("warning_info.png", 16, 16, [(circle(8, 8, 7.5), BLUE), (i_dot, WHITE), (i_bar, WHITE)])


if __name__ == "__main__":
    main()
