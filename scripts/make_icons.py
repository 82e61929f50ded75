#!/usr/bin/env python3
"""Draws every icon of Quorvel from one drawing: the calendar mark below.

Into resources/ (shown in the status bar, 36 x 36 pixels at 18 points):
  menubar_icon.png         a template: black with alpha, tinted by the bar;
  menubar_icon_update.png  the same mark in light grey with a green dot: an update is ready.
Into packaging/icons/hicolor/ (the launcher icon, named by the app id):
  scalable/apps/ID.svg, symbolic/apps/ID-symbolic.svg, and NxN/apps/ID.png for each size.

Run again after changing the drawing; the outputs are committed. `--check` draws into a
temporary folder and fails when a committed file differs, so the icons cannot drift apart.
"""
import filecmp
import struct
import sys
import tempfile
import zlib
from pathlib import Path

APP_ID = "org.quorvel.Quorvel"
MARK = 36  # the mark's own units: the status-bar icon is drawn one unit per pixel
SS = 4  # supersampling per axis
APP_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# Launcher icon, in units of a 256 canvas: a dark tile like the popover, the mark in the
# accent colour with today's square in the "started" green.
TILE = (16, 16, 240, 240, 52)
TILE_RGB = (0x23, 0x26, 0x2D)
MARK_RGB = (0x8F, 0xB4, 0xFF)
DAY_RGB = (0x7F, 0xE0, 0xA8)
MARK_SCALE = 4.4
MARK_OFFSET = 128 - MARK / 2 * MARK_SCALE


class RoundedRect:
    """A rectangle with its own radius at each corner (top-left, top-right, bottom-right,
    bottom-left); the one shape the drawing is made of."""

    def __init__(self, x0, y0, x1, y1, r, corners=None):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.radii = corners if corners is not None else (r, r, r, r)

    def contains(self, px, py):
        if px < self.x0 or px > self.x1 or py < self.y0 or py > self.y1:
            return False
        left = px < (self.x0 + self.x1) / 2
        top = py < (self.y0 + self.y1) / 2
        r = self.radii[(0 if left else 1) if top else (3 if left else 2)]
        if r == 0:
            return True
        cx = min(max(px, self.x0 + r), self.x1 - r)
        cy = min(max(py, self.y0 + r), self.y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r

    def svg(self, scale=1.0, dx=0.0, dy=0.0):
        def p(x, y):
            return f"{fmt(x * scale + dx)} {fmt(y * scale + dy)}"

        tl, tr, br, bl = (r * scale for r in self.radii)
        x0, y0, x1, y1 = self.x0, self.y0, self.x1, self.y1
        s = scale
        out = [f"M{p(x0, y0 + tl / s)}"]
        if tl:
            out.append(f"A{fmt(tl)} {fmt(tl)} 0 0 1 {p(x0 + tl / s, y0)}")
        out.append(f"L{p(x1 - tr / s, y0)}")
        if tr:
            out.append(f"A{fmt(tr)} {fmt(tr)} 0 0 1 {p(x1, y0 + tr / s)}")
        out.append(f"L{p(x1, y1 - br / s)}")
        if br:
            out.append(f"A{fmt(br)} {fmt(br)} 0 0 1 {p(x1 - br / s, y1)}")
        out.append(f"L{p(x0 + bl / s, y1)}")
        if bl:
            out.append(f"A{fmt(bl)} {fmt(bl)} 0 0 1 {p(x0, y1 - bl / s)}")
        out.append("Z")
        return "".join(out)


def fmt(v):
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return text if text != "-0" else "0"


class Layer:
    """One filled shape with holes cut out of it; a drawing is the union of its layers."""

    def __init__(self, shape, holes=()):
        self.shape, self.holes = shape, holes

    def contains(self, px, py):
        return self.shape.contains(px, py) and not any(h.contains(px, py) for h in self.holes)

    def svg_path(self, scale=1.0, dx=0.0, dy=0.0):
        return "".join(s.svg(scale, dx, dy) for s in (self.shape, *self.holes))


# The calendar: a rounded outline 3 units thick under a solid header band, two binder rings
# and one day. The hole's top corners are square: the header band ends there.
BODY = Layer(RoundedRect(4, 7, 32, 32, 5), holes=(RoundedRect(7, 14, 29, 29, 0, (0, 0, 2.5, 2.5)),))
RINGS = [Layer(RoundedRect(cx - 1.75, 3, cx + 1.75, 11, 1.75)) for cx in (12, 24)]
DAY = Layer(RoundedRect(11, 18, 17, 24, 1.5))
MARK_LAYERS = [BODY, *RINGS, DAY]


def coverage(inside, size, scale=1.0, dx=0.0, dy=0.0):
    """Anti-aliased alpha (0..1) of each pixel of a size x size image for a predicate over
    drawing units; a pixel spans `scale` units and the drawing is shifted by (dx, dy)."""
    out = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    ux = ((x + (sx + 0.5) / SS) * scale - dx)
                    uy = ((y + (sy + 0.5) / SS) * scale - dy)
                    if inside(ux, uy):
                        hits += 1
            out[y][x] = hits / (SS * SS)
    return out


def in_mark(px, py):
    return any(layer.contains(px, py) for layer in MARK_LAYERS)


def write_png(path, pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


def over(top_rgb, top_a, bottom_rgb, bottom_a):
    """Porter-Duff source-over of two straight-alpha colours."""
    a = top_a + bottom_a * (1 - top_a)
    if a == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round((top_rgb[i] * top_a + bottom_rgb[i] * bottom_a * (1 - top_a)) / a) for i in range(3))
    return rgb + (round(255 * a),)


def status_icons(out):
    m = coverage(in_mark, MARK)
    write_png(out / "menubar_icon.png", [[(0, 0, 0, round(255 * a)) for a in row] for row in m])

    dot = coverage(lambda x, y: (x - 28.5) ** 2 + (y - 28.5) ** 2 <= 6.5**2, MARK)
    ring = coverage(lambda x, y: (x - 28.5) ** 2 + (y - 28.5) ** 2 <= 8.5**2, MARK)
    pixels = []
    for y in range(MARK):
        # The mark in light grey, cut out around the dot so the dot reads on any bar.
        pixels.append([over((0x7F, 0xE0, 0xA8), dot[y][x], (0xEC, 0xEE, 0xF1), m[y][x] * (1 - ring[y][x]))
                       for x in range(MARK)])
    write_png(out / "menubar_icon_update.png", pixels)


def app_png(size):
    k = 256 / size  # drawing units per pixel
    tile = RoundedRect(*TILE[:4], TILE[4])
    t = coverage(tile.contains, size, k)
    # The mark is placed in canvas units; a canvas point maps back to mark units.
    def mark_at(layers):
        return coverage(lambda x, y: any(l.contains((x - MARK_OFFSET) / MARK_SCALE, (y - MARK_OFFSET) / MARK_SCALE)
                                         for l in layers), size, k)

    body = mark_at([BODY, *RINGS])
    day = mark_at([DAY])
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            mark_rgb, mark_a = (DAY_RGB, day[y][x]) if day[y][x] else (MARK_RGB, body[y][x])
            # The mark lies inside the tile, so its alpha is the tile's coverage there.
            row.append(over(mark_rgb, mark_a, TILE_RGB, t[y][x]))
        pixels.append(row)
    return pixels


def hexrgb(rgb):
    return "#%02x%02x%02x" % rgb


def app_svg():
    tile = RoundedRect(*TILE[:4], TILE[4])
    paths = [f'  <path fill="{hexrgb(TILE_RGB)}" d="{tile.svg()}"/>']
    for layer in (BODY, *RINGS):
        paths.append(f'  <path fill="{hexrgb(MARK_RGB)}" fill-rule="evenodd" '
                     f'd="{layer.svg_path(MARK_SCALE, MARK_OFFSET, MARK_OFFSET)}"/>')
    paths.append(f'  <path fill="{hexrgb(DAY_RGB)}" d="{DAY.svg_path(MARK_SCALE, MARK_OFFSET, MARK_OFFSET)}"/>')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
            + "\n".join(paths) + "\n</svg>\n")


def symbolic_svg():
    # 16 x 16, one colour that the desktop recolours; the mark fills it with 1 unit to spare.
    scale, offset = 14 / 30, 1 - 3 * 14 / 30
    paths = [f'  <path fill="#2e3436" fill-rule="evenodd" d="{layer.svg_path(scale, offset, offset)}"/>'
             for layer in MARK_LAYERS]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            + "\n".join(paths) + "\n</svg>\n")


def draw_all(root):
    status_icons(root / "resources")
    hicolor = root / "packaging" / "icons" / "hicolor"
    for size in APP_SIZES:
        write_png(hicolor / f"{size}x{size}" / "apps" / f"{APP_ID}.png", app_png(size))
    for rel, text in ((f"scalable/apps/{APP_ID}.svg", app_svg()),
                      (f"symbolic/apps/{APP_ID}-symbolic.svg", symbolic_svg())):
        (hicolor / rel).parent.mkdir(parents=True, exist_ok=True)
        (hicolor / rel).write_text(text)


def main(argv):
    root = Path(__file__).resolve().parent.parent
    if argv[1:] == ["--check"]:
        with tempfile.TemporaryDirectory() as tmp:
            draw_all(Path(tmp))
            drawn = sorted(p.relative_to(tmp) for p in Path(tmp).rglob("*") if p.is_file())
            stale = [str(p) for p in drawn if not (root / p).is_file() or not filecmp.cmp(Path(tmp) / p, root / p, shallow=False)]
        if stale:
            print("make_icons: committed icons differ from the drawing (run scripts/make_icons.py):", *stale, sep="\n  ")
            return 1
        return 0
    if argv[1:]:
        print("usage: scripts/make_icons.py [--check]", file=sys.stderr)
        return 2
    draw_all(root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
