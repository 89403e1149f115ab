#!/usr/bin/env python3
"""Draws the executable's icon and writes it as kelvorinth.ico.

32 x 32 pixels, 32 bits per pixel, in the bitmap form (not PNG), with an
all-zero AND mask and every pixel opaque: a black square with a one-pixel
pure green outline of an irregular polygon, like one asteroid of the saver
in its default colour, in the upper two thirds of the square.
Python 3 standard library only; the file is committed.
"""

import math
import os
import struct

SIZE = 32
GREEN = (0, 255, 0)

# Corner radii as fractions of the full radius, one per corner, evenly spaced
# in angle like an asteroid's.
RADII = [0.86, 0.97, 0.72, 0.93, 0.80, 1.0, 0.70, 0.90, 0.98, 0.68, 0.88, 0.76, 0.95]
CENTRE = (15.5, 10.5)
# Horizontal and vertical full radius (px): the outline spans rows 1 to 19
# of 32, columns 3 to 28.
REACH = (14.0, 10.0)


def corners():
    points = []
    for i, radius in enumerate(RADII):
        angle = 2 * math.pi * i / len(RADII)
        points.append((round(CENTRE[0] + REACH[0] * radius * math.cos(angle)),
                       round(CENTRE[1] - REACH[1] * radius * math.sin(angle))))
    return points


def line(picture, start, end):
    """Bresenham: one pixel per step, so the outline stays one pixel wide."""
    (x0, y0), (x1, y1) = start, end
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
    error = dx + dy
    while True:
        picture[y0][x0] = GREEN
        if (x0, y0) == (x1, y1):
            return
        double = 2 * error
        if double >= dy:
            error += dy
            x0 += sx
        if double <= dx:
            error += dx
            y0 += sy


def draw():
    picture = [[(0, 0, 0)] * SIZE for _ in range(SIZE)]
    points = corners()
    for i, point in enumerate(points):
        line(picture, point, points[(i + 1) % len(points)])
    return picture


def ico(picture):
    # The colour rows bottom-up in BGRA, then the AND mask (one bit a pixel,
    # rows of 4 bytes), all zero: nothing is transparent.
    pixels = b''.join(bytes((b, g, r, 255)) for row in reversed(picture) for r, g, b in row)
    mask = bytes(SIZE * SIZE // 8)
    # BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    data = ico(draw())
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'kelvorinth.ico')
    with open(path, 'wb') as f:
        f.write(data)
    print('kelvorinth.ico: %d bytes' % len(data))


if __name__ == '__main__':
    main()
