#!/usr/bin/env python3
"""Draws the application icon and writes the five files of desktop-icons/.

    tools/make-icons.py [OUTPUT_DIR]     (default: desktop-icons/ next to this folder)

The artwork is drawn from signed distances, so every size is rendered on its own pixel grid
with smooth edges (no downscaling): a rounded square with a diagonal indigo-to-teal gradient,
a white ring and a warm dot sitting on the ring's lower right.

Files: 32x32.png, 128x128.png, 128x128@2x.png (256 x 256), icon.png (512 x 512) and
icon.ico with seven 32-bit images (16, 24, 32, 48, 64, 128, 256). The ICO's images up to 128
are stored as bitmaps (a DIB with its AND mask), the 256 one as PNG; the first one is 16 x 16,
which the build takes as the default window icon.

Python 3 standard library only; the output is deterministic, so running it again gives the same
bytes.
"""
import math
import os
import struct
import sys
import zlib

TOP_LEFT = (0x3A, 0x2C, 0x8C)      # indigo
BOTTOM_RIGHT = (0x12, 0x9E, 0x9A)  # teal
RING = (0xFF, 0xFF, 0xFF)
DOT = (0xFF, 0xB3, 0x3B)           # amber


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def rounded_square_distance(x, y, half, radius):
    """Signed distance from (x, y) to a square of half-width `half` centred at 0 with corner
    radius `radius` (negative inside)."""
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def over(dst, src, alpha):
    """Paints colour `src` with coverage `alpha` over the premultiplied pixel `dst` (r, g, b, a)."""
    r, g, b, a = dst
    return (src[0] * alpha + r * (1 - alpha), src[1] * alpha + g * (1 - alpha),
            src[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


def render(size):
    """Returns the icon at `size` x `size` as bytes of straight (non-premultiplied) RGBA rows."""
    s = float(size)
    # Small sizes get a little less margin and a bolder ring so the mark stays readable.
    small = size <= 24
    margin = s * (0.03 if small else 0.06)
    half = s / 2 - margin
    corner = half * 0.42
    ring_radius = half * (0.50 if small else 0.52)
    ring_width = half * (0.26 if small else 0.20)
    dot_radius = half * (0.22 if small else 0.19)
    dot_angle = math.radians(40)
    dot_x = ring_radius * math.cos(dot_angle)
    dot_y = ring_radius * math.sin(dot_angle)
    aa = 1.0  # edge softness in pixels

    out = bytearray()
    for py in range(size):
        for px in range(size):
            x = px + 0.5 - s / 2
            y = py + 0.5 - s / 2
            pixel = (0.0, 0.0, 0.0, 0.0)
            body = clamp01(0.5 - rounded_square_distance(x, y, half, corner) / aa)
            if body > 0:
                t = clamp01((x + y) / (4 * half) + 0.5)
                colour = tuple(TOP_LEFT[i] * (1 - t) + BOTTOM_RIGHT[i] * t for i in range(3))
                pixel = over(pixel, colour, body)
                ring = clamp01(0.5 - (abs(math.hypot(x, y) - ring_radius) - ring_width / 2) / aa)
                pixel = over(pixel, RING, ring * body)
                dot = clamp01(0.5 - (math.hypot(x - dot_x, y - dot_y) - dot_radius) / aa)
                pixel = over(pixel, DOT, dot * body)
            r, g, b, a = pixel
            if a <= 0.0:
                out += b"\0\0\0\0"
            else:
                out += bytes((round(r / a) if a < 1 else round(r),
                              round(g / a) if a < 1 else round(g),
                              round(b / a) if a < 1 else round(b),
                              round(a * 255)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(size, rgba):
    """A 32-bit ICO bitmap: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up,
    then the 1-bit AND mask (set where the pixel is fully transparent), rows padded to 4 bytes."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = size * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if rgba[y * stride + x * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: list of (size, payload bytes). Writes the ICONDIR, its entries, then the payloads."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    payloads = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        payloads += data
    return out + payloads


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "desktop-icons")
    os.makedirs(target, exist_ok=True)
    cache = {}

    def pixels(size):
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256),
                       ("icon.png", 512)):
        with open(os.path.join(target, name), "wb") as f:
            f.write(png(size, pixels(size)))
    images = [(s, dib(s, pixels(s))) for s in (16, 24, 32, 48, 64, 128)]
    images.append((256, png(256, pixels(256))))
    with open(os.path.join(target, "icon.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
