#!/usr/bin/python3
"""Draws the program's icon, app/StreamTest.ico: a board-blue tile with a
rising staircase that falls back at its end, the digital ramp StreamTest
streams. Each size
is drawn for its own pixels (16, 24, 32, 48 as 32-bit bitmaps; 256 as PNG),
so the small ones stay sharp. Run it again only to change the drawing; the
build uses the committed file.
    tools/make-icon.py app/StreamTest.ico
"""
import math
import struct
import sys
import zlib

TILE = (0x1F, 0x3A, 0x5F)      # deep blue
EDGE = (0x10, 0x22, 0x3A)      # darker rim
WAVE = (0x4C, 0xE0, 0x7A)      # signal green
GRID = (0x3A, 0x5C, 0x86)      # faint grid line


def coverage_rounded_rect(x, y, left, top, right, bottom, radius):
    """1 inside a rounded rectangle, 0 outside (unit coordinates)."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return 1.0 if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom else 0.0


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# The staircase: four steps up, then straight down.
RAMP = [(0.17, 0.74), (0.30, 0.74), (0.30, 0.62), (0.43, 0.62), (0.43, 0.50), (0.56, 0.50), (0.56, 0.38),
        (0.69, 0.38), (0.69, 0.26), (0.83, 0.26), (0.83, 0.74)]


def draw(size):
    """Returns size*size RGBA pixels, top row first."""
    samples = 4 if size > 32 else 6
    wave_half = max(0.045, 0.75 / size)  # at least about 1.5 pixels wide
    grid_half = max(0.012, 0.5 / size)
    pixels = []
    for row in range(size):
        for col in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (col + (sx + 0.5) / samples) / size
                    y = (row + (sy + 0.5) / samples) / size
                    if not coverage_rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.18):
                        continue
                    inner = coverage_rounded_rect(x, y, 0.08, 0.08, 0.92, 0.92, 0.15)
                    colour = TILE if inner else EDGE
                    if inner and size >= 32 and abs(y - 0.74) <= grid_half:
                        colour = GRID
                    near = min(distance_to_segment(x, y, *RAMP[i], *RAMP[i + 1]) for i in range(len(RAMP) - 1))
                    if near <= wave_half:
                        colour = WAVE
                    acc[0] += colour[0]
                    acc[1] += colour[1]
                    acc[2] += colour[2]
                    acc[3] += 1.0
            n = samples * samples
            alpha = acc[3] / n
            if alpha == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha * 255)))
    return pixels


def png(size, pixels):
    raw = b"".join(b"\0" + bytes(c for p in pixels[r * size:(r + 1) * size] for c in p) for r in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, pixels):
    """A 32-bit bitmap with its AND mask, bottom row first, as icons hold them."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((p[2], p[1], p[0], p[3])) for r in reversed(range(size)) for p in pixels[r * size:(r + 1) * size])
    stride = ((size + 31) // 32) * 4
    mask = b""
    for r in reversed(range(size)):
        row = bytearray(stride)
        for c in range(size):
            if pixels[r * size + c][3] == 0:
                row[c // 8] |= 0x80 >> (c % 8)
        mask += bytes(row)
    return header + colour + mask


def main(path):
    images = []
    for size in (16, 24, 32, 48, 256):
        pixels = draw(size)
        images.append((size, png(size, pixels) if size == 256 else dib(size, pixels)))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/StreamTest.ico")
