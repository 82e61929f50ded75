#!/usr/bin/env python3
"""Draws the two status-bar icons (36 x 36 pixels, shown at 18 points) into resources/.

menubar_icon.png is a template: black with alpha, tinted by the bar. menubar_icon_update.png
keeps its colours: the same mark with a green dot that says an update is ready.
Run again after changing the drawing; the PNGs are committed.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 36
SS = 4  # supersampling per axis


def coverage(inside):
    """Anti-aliased alpha (0..1) of each pixel for a point predicate."""
    out = [[0.0] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                        hits += 1
            out[y][x] = hits / (SS * SS)
    return out


def rounded_rect(px, py, x0, y0, x1, y1, r):
    if px < x0 or px > x1 or py < y0 or py > y1:
        return False
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def mark(px, py):
    # Calendar body: a rounded outline 3 px thick, a solid header band, two rings, one day.
    outer = rounded_rect(px, py, 4, 7, 32, 32, 5)
    inner = rounded_rect(px, py, 7, 10, 29, 29, 2.5)
    header = 7 <= py <= 14 and outer
    body = outer and (not inner or header)
    rings = any(rounded_rect(px, py, cx - 1.75, 3, cx + 1.75, 11, 1.75) for cx in (12, 24))
    day = rounded_rect(px, py, 11, 18, 17, 24, 1.5)
    return body or rings or day


def dot(px, py):
    return (px - 28.5) ** 2 + (py - 28.5) ** 2 <= 6.5 ** 2


def dot_ring(px, py):
    return (px - 28.5) ** 2 + (py - 28.5) ** 2 <= 8.5 ** 2


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main(out_dir):
    out = Path(out_dir)
    m = coverage(mark)
    write_png(out / "menubar_icon.png", [[(0, 0, 0, round(255 * a)) for a in row] for row in m])

    d = coverage(dot)
    ring = coverage(dot_ring)
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            # The mark in light grey, cut out around the dot so the dot reads on any bar.
            a_mark = m[y][x] * (1 - ring[y][x])
            a_dot = d[y][x]
            a = a_dot + a_mark * (1 - a_dot)
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            mark_rgb, dot_rgb = (0xEC, 0xEE, 0xF1), (0x7F, 0xE0, 0xA8)
            rgb = tuple(round((dot_rgb[i] * a_dot + mark_rgb[i] * a_mark * (1 - a_dot)) / a) for i in range(3))
            row.append(rgb + (round(255 * a),))
        pixels.append(row)
    write_png(out / "menubar_icon_update.png", pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources")
