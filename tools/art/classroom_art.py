#!/usr/bin/env python3
"""Draws the classroom's own art: the push-to-talk icon, the four mascot strips and their shadow,
and the app icon. Run from the repository root; it rewrites the PNGs under assets/."""

import math
import struct
import zlib
from pathlib import Path


def write_png(path, width, height, pixels):
    """pixels: a list of rows, each a list of (r, g, b, a)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(png)


def blank(width, height):
    return [[(0, 0, 0, 0) for _ in range(width)] for _ in range(height)]


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(px, py):
        if not (x0 <= px <= x1 and y0 <= py <= y1):
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def waveform_icon(size=72):
    """Five white rounded bars of a sound wave, drawn at twice the 36 px it is shown at."""
    pixels = blank(size, size)
    heights = [0.30, 0.62, 0.92, 0.62, 0.30]
    bar = size * 0.11
    gap = size * 0.075
    total = len(heights) * bar + (len(heights) - 1) * gap
    left = (size - total) / 2
    shapes = []
    for i, h in enumerate(heights):
        x0 = left + i * (bar + gap)
        length = size * h
        y0 = (size - length) / 2
        shapes.append(rounded_rect(x0, y0, x0 + bar, y0 + length, bar / 2))
    for y in range(size):
        for x in range(size):
            c = coverage(lambda px, py: any(s(px, py) for s in shapes), x, y)
            if c:
                pixels[y][x] = (255, 255, 255, round(255 * c))
    return pixels


# A small dinosaur facing right, 24 × 24: B body, D darker back and tail, E eye, P pupil.
DINO_BODY = [
    "........................",
    "........................",
    "............DDDDDD......",
    "...........DBBBBBBB.....",
    "...........BBEPBBBBB....",
    "...........BBEEBBBBB....",
    "...........BBBBBBBBB....",
    "...........BBBBBW.......",
    "..........BBBBBBBB......",
    "D........DBBBB..........",
    "DD......DBBBBBBB........",
    "DD.....DDBBBBBB.B.......",
    ".DD...DDBBBBBBB.........",
    ".DDDDDDBBBBBBBB.........",
    "..DDDDBBBBBBBBB.........",
    "...DDBBBBBBBBB..........",
    "....BBBBBBBBB...........",
    ".....BBBBBBB............",
]

# Leg poses under the body (rows 18 to 21); the walk cycles through them.
LEG_POSES = [
    ["......BB..BB............", "......BB..BB............",
     "......BB..BB............", "......BBB.BBB..........."],
    ["......BB...BB...........", ".....BB.....BB..........",
     ".....BB......BB.........", ".....BBB.....BBB........"],
    ["......BB..BB............", "......BB..B.............",
     "......BB..BB............", "......BBB..............."],
    ["......BB.BB.............", ".......BBBB.............",
     "......BB..BB............", ".....BBB...BBB.........."],
    ["......BB..BB............", ".......BB.BB............",
     "........BBB.............", "........BBB............."],
]

DINO_COLOURS = {
    "doux": ((72, 151, 230), (40, 92, 168)),
    "mort": ((222, 78, 70), (150, 42, 38)),
    "tard": ((242, 190, 48), (186, 128, 22)),
    "vita": ((76, 186, 96), (38, 120, 56)),
}


def dino_frame(body, back, legs, bob):
    rows = DINO_BODY + legs + ["." * 24] * 2
    frame = blank(24, 24)
    for y, row in enumerate(rows[:24]):
        ty = y + bob
        if not 0 <= ty < 24:
            continue
        for x, cell in enumerate(row):
            colour = {
                "B": body + (255,),
                "D": back + (255,),
                "E": (255, 255, 255, 255),
                "W": (255, 255, 255, 255),
                "P": (20, 20, 28, 255),
            }.get(cell)
            if colour:
                frame[ty][x] = colour
    return frame


def dino_strip(name, frames=24):
    body, back = DINO_COLOURS[name]
    strip = blank(24 * frames, 24)
    for k in range(frames):
        # Frames 4 to 8 are the walk; the rest stand, breathing.
        if 4 <= k <= 8:
            legs = LEG_POSES[k - 4]
            bob = 1 if (k - 4) % 2 else 0
        else:
            legs = LEG_POSES[0]
            bob = 1 if k % 6 == 3 else 0
        frame = dino_frame(body, back, legs, bob)
        for y in range(24):
            strip[y][24 * k:24 * k + 24] = frame[y]
    return strip


def dino_shadow():
    pixels = blank(24, 24)
    for y in range(24):
        for x in range(24):
            c = coverage(lambda px, py: ((px - 10.5) / 8) ** 2 + ((py - 22) / 1.6) ** 2 <= 1, x, y)
            if c:
                pixels[y][x] = (0, 0, 0, round(70 * c))
    return pixels


def app_icon(size=256):
    """A blue tile with the push-to-talk button's face: two eyes and a smile."""
    pixels = blank(size, size)
    s = size / 256
    tile = rounded_rect(16 * s, 16 * s, 240 * s, 240 * s, 52 * s)
    eyes = [rounded_rect(cx * s - 14 * s, 78 * s, cx * s + 14 * s, 138 * s, 14 * s)
            for cx in (96, 160)]

    def smile(px, py):
        r = math.hypot(px - 128 * s, py - 128 * s)
        return 58 * s <= r <= 74 * s and py > 160 * s

    for y in range(size):
        for x in range(size):
            c = coverage(tile, x, y, 3)
            if not c:
                continue
            t = y / size
            base = (round(90 - 60 * t), round(170 - 60 * t), 255)
            white = coverage(lambda px, py: any(e(px, py) for e in eyes) or smile(px, py), x, y, 3)
            colour = tuple(round(b * (1 - white) + 255 * white) for b in base)
            pixels[y][x] = colour + (round(255 * c),)
    return pixels


def main():
    root = Path("assets")
    write_png(root / "icons/waveform.png", 72, 72, waveform_icon())
    for name in DINO_COLOURS:
        write_png(root / f"images/sprites/dino_{name}.png", 24 * 24, 24, dino_strip(name))
    write_png(root / "images/sprites/dino_shadow.png", 24, 24, dino_shadow())
    write_png(root / "icons/solvane.png", 256, 256, app_icon())


if __name__ == "__main__":
    main()
