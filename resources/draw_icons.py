#!/usr/bin/env python3
"""Draws the program icon: five RGBA PNGs (256, 64, 48, 32, 16 px) and larkon.ico holding them.

Motif: a rounded square filling the image with a diagonal blue-to-violet gradient and a white
capital "L" in the middle. Standard library only and deterministic: running it twice gives the
same bytes.

    python3 draw_icons.py            write the images next to this script
    python3 draw_icons.py --check    redraw into a temporary folder and compare with the committed files
"""

import math
import os
import struct
import sys
import tempfile
import zlib

SIZES = (256, 64, 48, 32, 16)  # largest first, the order of the icon file's entries

CORNER_RADIUS = 60 / 256  # of the side
TOP_LEFT_RED = 0x54       # gradient #546BFF (top left) to #966BFF (bottom right)
BOTTOM_RIGHT_RED = 0x96
GREEN, BLUE = 0x6B, 0xFF

LETTER_HEIGHT = 0.44      # of the side
LETTER_WIDTH = 0.64       # of the letter's height; proportions of a bold sans-serif L
STEM_WIDTH = 0.245
FOOT_HEIGHT = 0.215
SNAP_BELOW = 64           # smaller images get the letter's edges on whole pixels, so 16 px stays crisp

RING_SAMPLES = 16         # supersampling per axis for pixels cut by the rounded corners


def round_half_up(value):
    return int(math.floor(value + 0.5))


def letter_rectangles(size):
    """The L as two rectangles (left, top, right, bottom) in pixel units: stem and foot."""
    height = LETTER_HEIGHT * size
    width = LETTER_WIDTH * height
    stem = STEM_WIDTH * height
    foot = FOOT_HEIGHT * height
    left = (size - width) / 2
    top = (size - height) / 2
    if size < SNAP_BELOW:
        height, width = round_half_up(height), round_half_up(width)
        stem, foot = max(1, round_half_up(stem)), max(1, round_half_up(foot))
        left, top = round_half_up((size - width) / 2), round_half_up((size - height) / 2)
    bottom = top + height
    return ((left, top, left + stem, bottom), (left, bottom - foot, left + width, bottom))


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def letter_coverage(x, y, stem, foot):
    """Exact area of pixel (x, y) covered by the union of the two rectangles."""
    def area(rect):
        return overlap(x, x + 1, rect[0], rect[2]) * overlap(y, y + 1, rect[1], rect[3])
    both = (max(stem[0], foot[0]), max(stem[1], foot[1]), min(stem[2], foot[2]), min(stem[3], foot[3]))
    shared = area(both) if both[0] < both[2] and both[1] < both[3] else 0.0
    return area(stem) + area(foot) - shared


def square_distance(px, py, size, radius):
    """Signed distance to the rounded square's edge (negative inside); 1-Lipschitz."""
    cx = min(max(px, radius), size - radius)
    cy = min(max(py, radius), size - radius)
    return math.hypot(px - cx, py - cy) - radius


def square_coverage(x, y, size, radius):
    distance = square_distance(x + 0.5, y + 0.5, size, radius)
    if distance <= -0.7072:  # the whole pixel lies within half a diagonal of its centre
        return 1.0
    if distance >= 0.7072:
        return 0.0
    inside = 0
    for sy in range(RING_SAMPLES):
        for sx in range(RING_SAMPLES):
            px = x + (sx + 0.5) / RING_SAMPLES
            py = y + (sy + 0.5) / RING_SAMPLES
            inside += square_distance(px, py, size, radius) <= 0
    return inside / (RING_SAMPLES * RING_SAMPLES)


def draw(size):
    """Rows of straight (not premultiplied) RGBA bytes."""
    radius = CORNER_RADIUS * size
    stem, foot = letter_rectangles(size)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            t = (x + y + 1) / (2 * size)  # pixel centre along the diagonal
            red = TOP_LEFT_RED + t * (BOTTOM_RIGHT_RED - TOP_LEFT_RED)
            white = letter_coverage(x, y, stem, foot)
            colour = [channel + (255 - channel) * white for channel in (red, GREEN, BLUE)]
            alpha = 255 * square_coverage(x, y, size, radius)
            row += bytes(round_half_up(v) for v in (*colour, alpha))
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, stride=4):
    """Per row, the PNG filter with the smallest sum of absolute values (the usual heuristic)."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            filtered = bytearray(len(row))
            for i, value in enumerate(row):
                left = row[i - stride] if i >= stride else 0
                up = previous[i]
                up_left = previous[i - stride] if i >= stride else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
                filtered[i] = (value - predictor) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in filtered)
            candidates.append((cost, kind, filtered))
        cost, kind, filtered = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += filtered
        previous = row
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(size):
    """8-bit RGBA, not interlaced, and only the IHDR, IDAT and IEND chunks."""
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = zlib.compress(filter_rows(draw(size)), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def ico(images):
    """An icon file whose entries are PNG streams: width/height byte 0 means 256."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write_all(folder):
    images = [(size, png(size)) for size in SIZES]
    files = {f"icon-{size}.png": data for size, data in images}
    files["larkon.ico"] = ico(images)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return sorted(files)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if argv[1:] == ["--check"]:
        with tempfile.TemporaryDirectory() as scratch:
            names = write_all(scratch)
            stale = []
            for name in names:
                with open(os.path.join(scratch, name), "rb") as fresh:
                    expected = fresh.read()
                try:
                    with open(os.path.join(here, name), "rb") as committed:
                        same = committed.read() == expected
                except OSError:
                    same = False
                if not same:
                    stale.append(name)
        if stale:
            print("differs from a fresh drawing (run draw_icons.py): " + ", ".join(stale))
            return 1
        print("icons match a fresh drawing: " + ", ".join(names))
        return 0
    if len(argv) > 1:
        print(__doc__)
        return 2
    for name in write_all(here):
        print(os.path.join(here, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
