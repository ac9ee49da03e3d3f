#!/usr/bin/env python3
"""Draws the program icon (an arm of blue links and green joints with a yellow gripper on a
red ground) from one description, in a 32-unit square, and writes it as:

- src/armview.xpm, the window's own icon: 32x32, one sample per pixel centre, so that the
  pixel art stays crisp at its only size;
- data/icons/hicolor/scalable/apps/armview.svg, the same shapes as vector paths;
- data/icons/hicolor/NxN/apps/armview.png for the sizes of the desktop theme, smoothed by
  averaging a grid of samples per pixel;
- src/armview.ico, the Windows executable's icon resource: 16, 32 and 48 pixels as 24-bit
  bitmaps (what Explorer and the window's title bar pick) and 256 as PNG, smoothed alike.

Standard library only, so that no rasteriser is needed; the outputs are committed.
Usage: make_icon.py [REPOSITORY_ROOT]   (default: the parent of this script's folder)
"""
import math
import os
import struct
import sys
import zlib

UNITS = 32
PNG_SIZES = (16, 32, 48, 64, 128, 256)
ICO_BITMAP_SIZES = (16, 32, 48)
ICO_PNG_SIZE = 256
RED, BLUE, GREEN, YELLOW, DARK = "r", "b", "g", "y", "k"
COLOURS = {RED: "#C81E1E", BLUE: "#1E46DC", GREEN: "#28C828", YELLOW: "#F0DC1E", DARK: "#141414"}
GROUND = RED


class Rect:
    def __init__(self, x0, y0, x1, y1, colour):
        self.x0, self.y0, self.x1, self.y1, self.colour = x0, y0, x1, y1, colour
        self.bbox = (x0, y0, x1, y1)

    def contains(self, x, y):
        return self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1

    def svg(self):
        return '<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (
            self.x0, self.y0, self.x1 - self.x0, self.y1 - self.y0, COLOURS[self.colour])


class Link:
    """The points within half a width of the segment, between its ends' normals."""

    def __init__(self, x0, y0, x1, y1, half, colour):
        self.x0, self.y0, self.half, self.colour = x0, y0, half, colour
        self.dx, self.dy = x1 - x0, y1 - y0
        self.n = math.hypot(self.dx, self.dy)
        nx, ny = -self.dy / self.n * half, self.dx / self.n * half
        self.corners = [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]
        xs, ys = [c[0] for c in self.corners], [c[1] for c in self.corners]
        self.bbox = (min(xs), min(ys), max(xs), max(ys))

    def contains(self, x, y):
        px, py = x - self.x0, y - self.y0
        t = (px * self.dx + py * self.dy) / (self.n * self.n)
        return 0 <= t <= 1 and abs(px * self.dy - py * self.dx) / self.n <= self.half

    def svg(self):
        points = " ".join("%.4g,%.4g" % c for c in self.corners)
        return '<polygon points="%s" fill="%s"/>' % (points, COLOURS[self.colour])


class Disc:
    def __init__(self, cx, cy, r, colour):
        self.cx, self.cy, self.r, self.colour = cx, cy, r, colour
        self.bbox = (cx - r, cy - r, cx + r, cy + r)

    def contains(self, x, y):
        return (x - self.cx) ** 2 + (y - self.cy) ** 2 <= self.r * self.r

    def svg(self):
        return '<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (self.cx, self.cy, self.r, COLOURS[self.colour])


# Painted in order, later shapes over earlier ones: base plate, two links, gripper jaws, joints.
shoulder, elbow, wrist = (13, 26), (13, 13), (24, 8)
SHAPES = [
    Rect(6, 28, 20, 31, DARK),
    Link(*shoulder, *elbow, 2.6, BLUE),
    Link(*elbow, *wrist, 2.3, BLUE),
    Link(*wrist, 29, 3, 1.1, YELLOW),
    Link(*wrist, 30, 10, 1.1, YELLOW),
] + [Disc(cx, cy, r, GREEN) for (cx, cy), r in ((shoulder, 3.6), (elbow, 3.3), (wrist, 2.8))]


def colour_at(x, y):
    colour = GROUND
    for shape in SHAPES:
        b = shape.bbox
        if b[0] <= x <= b[2] and b[1] <= y <= b[3] and shape.contains(x, y):
            colour = shape.colour
    return colour


def rgb(colour):
    return bytes.fromhex(COLOURS[colour][1:])


def raster(size, grid):
    """Rows of RGB bytes; each pixel the mean of grid x grid samples spread over it."""
    scale = UNITS / size
    offsets = [(i + 0.5) / grid for i in range(grid)]
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0]
            for oy in offsets:
                for ox in offsets:
                    c = rgb(colour_at((px + ox) * scale, (py + oy) * scale))
                    total[0] += c[0]
                    total[1] += c[1]
                    total[2] += c[2]
            n = grid * grid
            row += bytes((t + n // 2) // n for t in total)
        rows.append(bytes(row))
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_png(path, rows):
    with open(path, "wb") as f:
        f.write(png_bytes(rows))


def bmp_icon_image(rows):
    """An icon directory entry's image: a 24-bit DIB, bottom-up BGR, then the opaque AND mask.
    The header's height counts both halves, as icons want."""
    size = len(rows)
    pad = b"\0" * (-3 * size % 4)
    pixels = b"".join(bytes(row[i + 2 - 2 * (i % 3)] for i in range(3 * size)) + pad for row in reversed(rows))
    mask_row = (size + 31) // 32 * 4
    mask = b"\0" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 24, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def write_ico(path, images):
    """images: (size, bytes, bits per pixel); 256 is written as 0 in the directory."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image, bits in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(image), offset + len(data))
        data += image
    with open(path, "wb") as f:
        f.write(out + data)


def write_xpm(path):
    img = [[colour_at(x + 0.5, y + 0.5) for x in range(UNITS)] for y in range(UNITS)]
    with open(path, "w") as f:
        f.write("/* XPM */\n// The program's icon; made by tools/make_icon.py.\n")
        f.write("static const char *armview_xpm[] = {\n")
        f.write('"%d %d %d 1",\n' % (UNITS, UNITS, len(COLOURS)))
        for k, v in COLOURS.items():
            f.write('"%s c %s",\n' % (k, v))
        f.write(",\n".join('"%s"' % "".join(row) for row in img))
        f.write("};\n")


def write_svg(path):
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                % (UNITS, UNITS, UNITS, UNITS))
        f.write('  <rect width="%d" height="%d" fill="%s"/>\n' % (UNITS, UNITS, COLOURS[GROUND]))
        for shape in SHAPES:
            f.write("  %s\n" % shape.svg())
        f.write("</svg>\n")


def samples(size):
    """At least 8x8 samples per 32-unit pixel: smooth edges at every size."""
    return max(2, 8 * UNITS // size)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    theme = os.path.join(root, "data", "icons", "hicolor")
    write_xpm(os.path.join(root, "src", "armview.xpm"))
    os.makedirs(os.path.join(theme, "scalable", "apps"), exist_ok=True)
    write_svg(os.path.join(theme, "scalable", "apps", "armview.svg"))
    for size in PNG_SIZES:
        folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "armview.png"), raster(size, samples(size)))
    images = [(size, bmp_icon_image(raster(size, samples(size))), 24) for size in ICO_BITMAP_SIZES]
    images.append((ICO_PNG_SIZE, png_bytes(raster(ICO_PNG_SIZE, samples(ICO_PNG_SIZE))), 24))
    write_ico(os.path.join(root, "src", "armview.ico"), images)


if __name__ == "__main__":
    main()
