#!/usr/bin/env python3
"""Draws the program's icon, a receipt printer in the wizard's blue, as a Windows .ico file.

   make_icon.py OUTPUT.ico
Drawn here at build time so that no binary picture lives in the sources; 16, 32 and 48 pixels,
32 bits with alpha, each an uncompressed DIB as the .ico format holds it."""
import struct
import sys

BLUE = (197, 106, 49)  # BGR of the wizard's blue (49, 106, 197)
NAVY = (102, 52, 28)
PAPER = (255, 252, 250)
GREEN = (106, 195, 60)


def pixel(size, x, y):
    """BGRA of the pixel at x, y (top-down) of a picture `size` wide."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    body = 0.12 <= u <= 0.88 and 0.45 <= v <= 0.86
    paper = 0.3 <= u <= 0.7 and 0.1 <= v < 0.5
    slot = 0.26 <= u <= 0.74 and 0.5 <= v <= 0.56
    light = 0.7 <= u <= 0.8 and 0.7 <= v <= 0.78
    if light:
        return GREEN + (255,)
    if slot:
        return NAVY + (255,)
    if body:
        edge = u < 0.16 or u > 0.84 or v > 0.82
        return (NAVY if edge else BLUE) + (255,)
    if paper:
        line = 0.38 <= u <= 0.62 and int(v * size) % max(2, size // 8) == 0 and v > 0.18
        return (NAVY if line else PAPER) + (255,)
    return (0, 0, 0, 0)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):  # bottom-up, as a DIB is
        rows.append(b"".join(bytes(pixel(size, x, y)) for x in range(size)))
    mask_row = b"\0" * (((size + 31) // 32) * 4)  # the alpha channel decides; the AND mask is clear
    return header + b"".join(rows) + mask_row * size


def main():
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
