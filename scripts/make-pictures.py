#!/usr/bin/env python3
"""Draws the suite's own pictures: skins, button glyphs and tray icons.

Standard library only, so that anyone can redraw them on a bare machine:
    python3 scripts/make-pictures.py
The PNGs are committed; the build only embeds them.

Every skinned picture keeps the rules of the skinned windows: pixels of the
form's transparent colour are cut away, so that colour never appears inside
a shape, and the outline of a shape is drawn without anti-aliasing (a
blended edge would leave a fringe of the transparent colour around it).
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The product's palette: deep slate panels, a steel-blue frame and lime
# text, as the status window's lime captions ask.
SLATE = (67, 89, 101)  # the status window's transparent colour 6641987 (BGR)
BLACK = (0, 0, 0)  # the skinned button's default transparent colour
PANEL_TOP = (16, 24, 30)
PANEL_BOTTOM = (6, 10, 13)
FRAME_OUTER = (58, 128, 160)
FRAME_INNER = (24, 52, 66)
LIME = (0, 255, 0)
LIME_DIM = (40, 150, 40)
STEEL = (70, 140, 175)
STEEL_LIGHT = (120, 190, 220)
GREY = (96, 102, 106)
GREY_LIGHT = (140, 146, 150)


def write_png(path, width, height, pixels, alpha=False):
    """pixels: rows of (r, g, b) or (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for pixel in row:
            raw.extend(pixel[:4] if alpha else pixel[:3])
    colour_type = 6 if alpha else 2

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def inside_rounded(x, y, left, top, right, bottom, radius):
    """Whether the pixel centre lies in the rounded rectangle (hard edge)."""
    cx, cy = x + 0.5, y + 0.5
    if cx < left or cx > right or cy < top or cy > bottom:
        return False
    nx = min(max(cx, left + radius), right - radius)
    ny = min(max(cy, top + radius), bottom - radius)
    return (cx - nx) ** 2 + (cy - ny) ** 2 <= radius * radius


def rounded_distance(x, y, left, top, right, bottom, radius):
    """Distance from the pixel centre to the rounded rectangle's edge, inside."""
    cx, cy = x + 0.5, y + 0.5
    nx = min(max(cx, left + radius), right - radius)
    ny = min(max(cy, top + radius), bottom - radius)
    if nx != cx and ny != cy:
        return radius - math.hypot(cx - nx, cy - ny)
    return min(cx - left, right - cx, cy - top, bottom - cy)


def avoid(colour, forbidden):
    """Nudges a colour that happens to equal the transparent one."""
    if colour == forbidden:
        return (colour[0], colour[1], min(255, colour[2] + 1) if colour[2] < 255 else 254)
    return colour


def coverage(inside, x, y, samples=4):
    """Anti-aliased coverage of a shape given as a predicate on points."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def status_skin():
    """The status window: 362 by 134, a rounded black panel in a steel frame."""
    width, height = 362, 134
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if not inside_rounded(x, y, 0, 0, width, height, 16):
                row.append(SLATE)
                continue
            d = rounded_distance(x, y, 0, 0, width, height, 16)
            if d < 2:
                colour = FRAME_OUTER
            elif d < 4:
                colour = mix(FRAME_OUTER, FRAME_INNER, (d - 2) / 2)
            else:
                colour = mix(PANEL_TOP, PANEL_BOTTOM, y / height)
                # A thin lime rule under the title.
                if y in (38, 39) and 24 <= x < width - 24:
                    fade = min(x - 24, width - 24 - x) / 40
                    colour = mix(colour, LIME_DIM, min(1.0, fade) * (1.0 if y == 38 else 0.4))
                # A recessed track behind the progress bar.
                if 100 <= y < 122 and 18 <= x < width - 18:
                    edge = y in (100, 121) or x in (18, width - 19)
                    colour = FRAME_INNER if edge else (2, 4, 5)
            row.append(avoid(colour, SLATE))
        rows.append(row)
    return width, height, rows


def close_glyph(state):
    """A round close button, 24 by 24 with a black (cut away) margin on the
    right and bottom, since the button is one pixel smaller than its glyph.
    Its edge fades into black: the fringe that leaves sits on the dark
    panels of the skins, where it smooths the circle instead of showing."""
    size = 24
    ring, face, mark = {
        "normal": (STEEL, (20, 44, 56), STEEL_LIGHT),
        "focus": (LIME, (18, 56, 26), LIME),
        "disabled": (GREY, (34, 38, 40), GREY_LIGHT),
    }[state]
    centre, radius, ring_width = 11.5, 10.5, 1.6

    def on_disc(px, py):
        return math.hypot(px - centre, py - centre) <= radius

    def on_face(px, py):
        return math.hypot(px - centre, py - centre) <= radius - ring_width

    def on_cross(px, py):
        u, v = px - centre, py - centre
        return max(abs(u), abs(v)) < 4.6 and (abs(u - v) < 1.5 or abs(u + v) < 1.5)

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            disc = coverage(on_disc, x, y, 6)
            if disc == 0:
                row.append(BLACK)
                continue
            colour = mix(ring, face, coverage(on_face, x, y, 6))
            colour = mix(colour, mark, coverage(on_cross, x, y, 6))
            row.append(avoid(mix(BLACK, colour, disc), BLACK))
        rows.append(row)
    return size, size, rows


def tray_icon(frame):
    """32 by 32 tray icon with alpha: a slate archive box with a lime arrow
    that moves down into it on the second frame."""
    size = 32
    rows = []
    drop = 0 if frame == 1 else 5
    for y in range(size):
        row = []
        for x in range(size):

            def box(px, py):
                return 4 <= px <= 28 and 14 <= py <= 29

            def lid(px, py):
                return 2 <= px <= 30 and 11 <= py <= 15

            def arrow(px, py):
                py -= drop
                shaft = 13.5 <= px <= 18.5 and 1 <= py <= 9
                head = py >= 8 and py <= 14 and abs(px - 16) <= (14 - py) * 1.2
                return shaft or head

            a_box = coverage(box, x, y)
            a_lid = coverage(lid, x, y)
            a_arrow = coverage(arrow, x, y)
            colour, alpha = (0, 0, 0), 0.0
            if a_box:
                colour, alpha = mix(FRAME_INNER, STEEL, 0.4 + 0.3 * (y - 14) / 15), a_box
            if a_lid:
                colour = STEEL_LIGHT if not alpha else mix(colour, STEEL_LIGHT, a_lid)
                alpha = max(alpha, a_lid)
            if a_arrow:
                arrow_colour = LIME if frame == 1 else (150, 255, 110)
                colour = arrow_colour if not alpha else mix(colour, arrow_colour, a_arrow)
                alpha = max(alpha, a_arrow)
            row.append(colour + (int(round(alpha * 255)),))
        rows.append(row)
    return size, size, rows


def watcher_icon():
    """32 by 32 tray icon with alpha for the folder watcher: a folder in the
    archive box's steel blue with a lime check, the mark of a kept copy."""
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):

            def tab(px, py):
                return 3 <= px <= 14 and 5 <= py <= 10

            def body(px, py):
                return 3 <= px <= 29 and 9 <= py <= 27

            def check(px, py):
                # Two strokes of width 4: down-right to (14, 23), then up-right.
                def near(ax, ay, bx, by):
                    dx, dy = bx - ax, by - ay
                    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
                    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) <= 2.2
                return near(8, 17, 14, 23) or near(14, 23, 25, 12)

            a_tab = coverage(tab, x, y)
            a_body = coverage(body, x, y)
            a_check = coverage(check, x, y)
            colour, alpha = (0, 0, 0), 0.0
            if a_tab:
                colour, alpha = STEEL_LIGHT, a_tab
            if a_body:
                shade = mix(STEEL, FRAME_INNER, (y - 9) / 24)
                colour = shade if not alpha else mix(colour, shade, a_body)
                alpha = max(alpha, a_body)
            if a_check:
                colour = LIME if not alpha else mix(colour, LIME, a_check)
                alpha = max(alpha, a_check)
            row.append(colour + (int(round(alpha * 255)),))
        rows.append(row)
    return size, size, rows


def main():
    width, height, rows = status_skin()
    write_png(os.path.join(ROOT, "scheduler/pictures/status-skin.png"), width, height, rows)
    for state in ("normal", "focus", "disabled"):
        width, height, rows = close_glyph(state)
        write_png(os.path.join(ROOT, "core/ui/pictures/close-%s.png" % state), width, height, rows)
    for frame in (1, 2):
        width, height, rows = tray_icon(frame)
        write_png(os.path.join(ROOT, "scheduler/pictures/tray-%d.png" % frame), width, height, rows,
                  alpha=True)
    width, height, rows = watcher_icon()
    write_png(os.path.join(ROOT, "watcher/pictures/tray.png"), width, height, rows, alpha=True)


if __name__ == "__main__":
    main()
