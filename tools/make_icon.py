#!/usr/bin/env python3
"""Draws the 32x32 program icon (an arm of blue links and green joints with a yellow
gripper on a red ground) and writes it as XPM source for the program and as a PNG."""
import math
import struct
import sys
import zlib

N = 32
RED, BLUE, GREEN, YELLOW, DARK = "r", "b", "g", "y", "k"
COLOURS = {RED: "#C81E1E", BLUE: "#1E46DC", GREEN: "#28C828", YELLOW: "#F0DC1E", DARK: "#141414"}
img = [[RED] * N for _ in range(N)]


def disc(cx, cy, r, c):
    for y in range(N):
        for x in range(N):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = c


def link(x0, y0, x1, y1, half, c):
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    for y in range(N):
        for x in range(N):
            px, py = x + 0.5 - x0, y + 0.5 - y0
            t = (px * dx + py * dy) / (n * n)
            if 0 <= t <= 1 and abs(px * dy - py * dx) / n <= half:
                img[y][x] = c


# base plate, two links, three joints, gripper jaws
for x in range(6, 20):
    for y in range(28, 31):
        img[y][x] = DARK
shoulder, elbow, wrist = (13, 26), (13, 13), (24, 8)
link(*shoulder, *elbow, 2.6, BLUE)
link(*elbow, *wrist, 2.3, BLUE)
link(wrist[0], wrist[1], 29, 3, 1.1, YELLOW)
link(wrist[0], wrist[1], 30, 10, 1.1, YELLOW)
for (cx, cy), r in ((shoulder, 3.6), (elbow, 3.3), (wrist, 2.8)):
    disc(cx, cy, r, GREEN)

xpm, png = sys.argv[1], sys.argv[2]
with open(xpm, "w") as f:
    f.write("/* XPM */\n// The program's icon; made by tools/make_icon.py.\n")
    f.write("static const char *armview_xpm[] = {\n")
    f.write('"%d %d %d 1",\n' % (N, N, len(COLOURS)))
    for k, v in COLOURS.items():
        f.write('"%s c %s",\n' % (k, v))
    f.write(",\n".join('"%s"' % "".join(row) for row in img))
    f.write("};\n")

raw = b"".join(b"\0" + b"".join(bytes.fromhex(COLOURS[c][1:]) for c in row) for row in img)
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
with open(png, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
