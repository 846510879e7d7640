#!/usr/bin/env python3
"""Draws assets/reelhome-icon-1024.png: a dark rounded tile with an orange
screen and play mark. Pure standard library (zlib + struct), anti-aliased by
signed distances, so anyone can regenerate the icon without extra packages.

    python3 assets/make_icon.py [output.png]

It also keeps assets/reelhome-icon-128.png, the same picture at 128 pixels
(each pixel the average of an 8 x 8 block), which the window draws at start
so that it need not decode the large one for a 58-pixel mark:

    python3 assets/make_icon.py --small
"""
import math
import os
import struct
import sys
import zlib

SIZE = 1024


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    qx = abs(px - cx) - (half_w - radius)
    qy = abs(py - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def triangle(px, py, points):
    """Signed distance to a convex triangle given counter-clockwise."""
    best = float("inf")
    inside = True
    for i in range(3):
        ax, ay = points[i]
        bx, by = points[(i + 1) % 3]
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        best = min(best, math.hypot(wx - ex * t, wy - ey * t))
        if ex * wy - ey * wx < 0:
            inside = False
    return -best if inside else best


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def over(dst, src_rgb, alpha):
    """Source-over compositing of an opaque colour with coverage `alpha`."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    blend = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (blend(src_rgb[0], r), blend(src_rgb[1], g), blend(src_rgb[2], b), out_a)


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


TILE_TOP = hex_rgb("#1d1f24")
TILE_BOTTOM = hex_rgb("#0b0c0f")
EDGE = hex_rgb("#2a2c31")
ORANGE_DEEP = hex_rgb("#ff6200")
ORANGE_AMBER = hex_rgb("#ffb21a")

# The play mark, pointing right, its centre of mass a little right of the
# screen's centre so it looks centred.
PLAY = [(450.0, 370.0), (450.0, 570.0), (620.0, 470.0)]
PLAY_CCW = [PLAY[0], PLAY[2], PLAY[1]]


def orange(px, py):
    # Deep orange at the bottom left to amber at the top right, as the
    # window's letter mark.
    t = ((px / SIZE) + (1 - py / SIZE)) / 2
    return mix(ORANGE_DEEP, ORANGE_AMBER, max(0.0, min(1.0, t)))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    colour = (0.0, 0.0, 0.0, 0.0)
    tile = rounded_box(px, py, 512, 512, 472, 472, 210)
    if tile < 1:
        shade = mix(TILE_TOP, TILE_BOTTOM, (px + py) / (2 * SIZE))
        colour = over(colour, shade, coverage(tile))
        # A thin lighter rim, as the window's panels have.
        rim = abs(tile + 5) - 5
        colour = over(colour, EDGE, coverage(rim) * coverage(tile))
    screen_outer = rounded_box(px, py, 512, 470, 330, 220, 56)
    screen_inner = rounded_box(px, py, 512, 470, 294, 184, 24)
    frame = max(screen_outer, -screen_inner)
    stand = rounded_box(px, py, 512, 770, 140, 18, 18)
    neck = rounded_box(px, py, 512, 717, 24, 40, 6)
    play = triangle(px, py, PLAY_CCW)
    mark = min(frame, stand, neck, play)
    if mark < 1:
        colour = over(colour, orange(px, py), coverage(mark))
    return colour


def png_bytes(rows, size=SIZE):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw.extend(row)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


SMALL = 128


def read_own_png(path):
    """Rows of RGBA bytes of a PNG written by png_bytes (filter 0 rows)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = SIZE * 4 + 1
    return [raw[y * stride + 1:(y + 1) * stride] for y in range(SIZE)]


def downscaled(rows):
    """Averages each block in premultiplied alpha, so edges stay clean."""
    step = SIZE // SMALL
    out = []
    for by in range(SMALL):
        row = bytearray()
        for bx in range(SMALL):
            acc = [0.0, 0.0, 0.0, 0.0]
            for y in range(by * step, (by + 1) * step):
                line = rows[y]
                for x in range(bx * step, (bx + 1) * step):
                    r, g, b, a = line[4 * x:4 * x + 4]
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (step * step)
            if acc[3] == 0:
                row.extend((0, 0, 0, 0))
            else:
                row.extend(round(c / acc[3]) for c in acc[:3])
                row.append(round(alpha))
        out.append(row)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if sys.argv[1:] == ["--small"]:
        rows = read_own_png(os.path.join(here, "reelhome-icon-1024.png"))
        with open(os.path.join(here, "reelhome-icon-128.png"), "wb") as f:
            f.write(png_bytes(downscaled(rows), SMALL))
        return
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "reelhome-icon-1024.png")
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            row.extend(round(c * 255) for c in (r, g, b, a))
        rows.append(row)
    with open(output, "wb") as f:
        f.write(png_bytes(rows))


if __name__ == "__main__":
    main()
