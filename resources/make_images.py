#!/usr/bin/env python3
"""Draws the seven flag pictures and writes them to Images/ at their fixed sizes.

Every file must come out at an exact byte size. A picture whose natural
compressed size is larger is searched over row filter, level, strategy,
window and memory level until one combination lands exactly on it; a smaller
one is padded: the first part of the scanlines is deflated and fully flushed,
and the rest follows raw in one final stored block.

The files are committed; this script is only rerun when a picture changes
(another zlib may compress differently, so CI never reruns it).
Python 3 standard library only.
"""

import math
import os
import struct
import sys
import zlib

WIDTH = 28
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
LIGHT_GREY = (192, 192, 192)


def canvas(height, colour):
    return [[colour] * WIDTH for _ in range(height)]


def fill(picture, x0, y0, x1, y1, colour):
    """Fills the pixels x0 <= x < x1, y0 <= y < y1."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            picture[y][x] = colour


def sprite(picture, x0, y0, rows, colours):
    """Copies a small drawing given as text, one letter per pixel ('.' leaves the pixel)."""
    for dy, row in enumerate(rows):
        for dx, letter in enumerate(row):
            if letter != '.':
                picture[y0 + dy][x0 + dx] = colours[letter]


def with_edge(picture, colour):
    for row in picture:
        row[0] = colour
    return picture


# The flag itself covers columns 1 to 27; column 0 is the edge line.

def united_kingdom():
    blue, red = (1, 33, 105), (200, 16, 46)
    height, width = 18, WIDTH - 1
    picture = canvas(height, blue)
    norm = math.hypot(width, height)
    for y in range(height):
        for x in range(width):
            px, py = x + 0.5, y + 0.5
            # Signed distances (px) from the two diagonals, positive below them.
            down = (py * width - px * height) / norm
            up = (py * width + px * height - width * height) / norm
            left, top = px < width / 2, py < height / 2
            colour = None
            if abs(down) < 1.7:
                colour = WHITE
                # The red of the saltire is counterchanged: in the upper hoist it
                # lies below the diagonal, in the lower fly above it.
                if (left and top and 0 < down < 1.1) or (not left and not top and -1.1 < down < 0):
                    colour = red
            if abs(up) < 1.7:
                colour = WHITE
                if (not left and top and -1.1 < up < 0) or (left and not top and 0 < up < 1.1):
                    colour = red
            if colour:
                picture[y][x + 1] = colour
    fill(picture, 11, 0, 18, height, WHITE)
    fill(picture, 1, 6, WIDTH, 12, WHITE)
    fill(picture, 12, 0, 17, height, red)
    fill(picture, 1, 7, WIDTH, 11, red)
    return with_edge(picture, BLACK)


def band_with_crowned_shield():
    cream, blue = (246, 241, 222), (32, 80, 160)
    height, width = 18, WIDTH - 1
    picture = canvas(height, cream)
    norm = math.hypot(width, height)
    for y in range(height):
        for x in range(width):
            if abs(((y + 0.5) * width - (x + 0.5) * height) / norm) < 2.6:
                picture[y][x + 1] = blue
    sprite(picture, 10, 2, [
        '.Y.Y.Y.',
        '.YYYYY.',
        'GGGGGGG',
        'GRRRRRG',
        'GRRWRRG',
        'GRWWWRG',
        'GRRWRRG',
        '.GRRRG.',
        '..GGG..',
    ], {'Y': (240, 200, 40), 'G': (200, 150, 20), 'R': (190, 20, 30), 'W': WHITE})
    return with_edge(picture, BLACK)


def spain():
    red, yellow = (170, 21, 27), (241, 191, 0)
    picture = canvas(18, red)
    fill(picture, 1, 5, WIDTH, 13, yellow)
    sprite(picture, 4, 5, [
        '..YYY..',
        'P.RRW.P',
        'P.RRW.P',
        'P.WRR.P',
        'P..WR.P',
        '.......',
    ], {'Y': (200, 150, 20), 'P': (150, 150, 150), 'R': (170, 21, 27), 'W': WHITE})
    return with_edge(picture, WHITE)


def vertical_tricolour(colours, edge):
    picture = canvas(17, colours[0])
    fill(picture, 10, 0, 19, 17, colours[1])
    fill(picture, 19, 0, WIDTH, 17, colours[2])
    return with_edge(picture, edge)


def france():
    return vertical_tricolour([(0, 35, 149), WHITE, (237, 41, 57)], LIGHT_GREY)


def germany():
    picture = canvas(17, BLACK)
    fill(picture, 1, 6, WIDTH, 11, (221, 0, 0))
    fill(picture, 1, 11, WIDTH, 17, (255, 206, 0))
    return with_edge(picture, LIGHT_GREY)


def italy():
    return vertical_tricolour([(0, 146, 70), WHITE, (206, 43, 55)], BLACK)


def portugal():
    green, red, yellow = (0, 102, 0), (255, 0, 0), (255, 224, 0)
    picture = canvas(18, red)
    fill(picture, 1, 0, 12, 18, green)
    # The armillary sphere: a yellow ring on the border of the two colours.
    for y in range(18):
        for x in range(WIDTH):
            if 3.4 <= math.hypot(x - 11.5, y - 8.5) <= 4.6:
                picture[y][x] = yellow
    sprite(picture, 10, 7, [
        'WWW',
        'WBW',
        'WWW',
    ], {'W': WHITE, 'B': (0, 40, 160)})
    fill(picture, 9, 6, 14, 7, red)
    fill(picture, 9, 10, 14, 11, red)
    fill(picture, 9, 6, 10, 11, red)
    fill(picture, 13, 6, 14, 11, red)
    return with_edge(picture, WHITE)


# File name, picture, exact size in bytes.
FLAGS = [
    ('flag1.png', united_kingdom, 1228),
    ('flag2.png', band_with_crowned_shield, 442),
    ('flag3.png', spain, 328),
    ('flag4.png', france, 627),
    ('flag5.png', germany, 164),
    ('flag6.png', italy, 1072),
    ('flag7.png', portugal, 338),
]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior):
    """One PNG scanline filter (0 None .. 4 Paeth) over 4 bytes per pixel."""
    out = bytearray()
    for i, value in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = prior[i]
        c = prior[i - 4] if i >= 4 else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out.append((value - predictor) & 0xFF)
    return bytes(out)


def scanlines(picture, choice):
    """The filtered image data; choice 0..4 is one filter for all rows, 5 picks
    per row the filter with the smallest sum of absolute differences."""
    rows = [bytes(v for r, g, b in line for v in (r, g, b, 255)) for line in picture]
    prior = bytes(len(rows[0]))
    data = bytearray()
    for row in rows:
        if choice < 5:
            kind = choice
        else:
            def cost(k):
                return sum(v if v < 128 else 256 - v for v in filter_row(k, row, prior))
            kind = min(range(5), key=cost)
        data.append(kind)
        data += filter_row(kind, row, prior)
        prior = row
    return bytes(data)


def settings():
    """Every compression setting, the most ordinary ones first."""
    for level in range(9, 0, -1):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_RLE,
                         zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
            for wbits in range(15, 8, -1):
                for mem_level in range(9, 0, -1):
                    yield level, strategy, wbits, mem_level


def deflate(data, setting, split=None):
    """A zlib stream of data; with split, only data[:split] is compressed and
    the rest is stored raw in the final block."""
    level, strategy, wbits, mem_level = setting
    compressor = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, strategy)
    if split is None:
        return compressor.compress(data) + compressor.flush()
    rest = data[split:]
    head = compressor.compress(data[:split]) + compressor.flush(zlib.Z_FULL_FLUSH)
    stored = b'\x01' + struct.pack('<HH', len(rest), len(rest) ^ 0xFFFF) + rest
    return head + stored + struct.pack('>I', zlib.adler32(data))


def compressed_to_size(picture, size):
    """The zlib stream whose PNG file is exactly size bytes, and how it was made."""
    idat_size = size - png_overhead()
    natural = []
    for choice in (5, 0, 1, 2, 3, 4):
        data = scanlines(picture, choice)
        for setting in settings():
            stream = deflate(data, setting)
            if len(stream) == idat_size:
                return stream, 'filter %d, setting %s' % (choice, setting)
            natural.append((len(stream), choice, setting, data))
    for length, choice, setting, data in sorted(natural, key=lambda n: n[0]):
        if length > idat_size:
            break
        for split in range(len(data), -1, -1):
            stream = deflate(data, setting, split)
            if len(stream) == idat_size:
                return stream, 'filter %d, setting %s, %d of %d bytes stored' % (
                    choice, setting, len(data) - split, len(data))
    raise SystemExit('no setting reaches %d bytes' % size)


def chunk(kind, payload):
    return (struct.pack('>I', len(payload)) + kind + payload
            + struct.pack('>I', zlib.crc32(kind + payload)))


def png(picture, stream):
    header = struct.pack('>IIBBBBB', WIDTH, len(picture), 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', header)
            + chunk(b'sRGB', b'\x00')                           # perceptual
            + chunk(b'gAMA', struct.pack('>I', 45455))          # 1/2.2
            + chunk(b'pHYs', struct.pack('>IIB', 3780, 3780, 1))  # 96 dpi
            + chunk(b'IDAT', stream)
            + chunk(b'IEND', b''))


def png_overhead():
    return len(png([[BLACK] * WIDTH], b''))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'Images')
    os.makedirs(out, exist_ok=True)
    names = sys.argv[1:]
    for name, draw, size in FLAGS:
        if names and name not in names:
            continue
        picture = draw()
        stream, how = compressed_to_size(picture, size)
        data = png(picture, stream)
        assert len(data) == size
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
        print('%s: %d bytes (%s)' % (name, size, how))


if __name__ == '__main__':
    main()
