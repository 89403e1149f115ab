#!/usr/bin/env python3
"""Checks the seven embedded flag pictures byte by byte.

Reads them on its own (chunks, CRCs, inflate, unfiltering) and checks them
against the fixed table: file size, picture size, pixel format, the exact
chunk sequence, full opacity and the colour of the left edge column.
The directory comes from KELVORINTH_IMAGES.
"""

import os
import struct
import unittest
import zlib

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
LIGHT_GREY = (192, 192, 192)

# name: (bytes, width, height, left column)
TABLE = {
    'flag1.png': (1228, 28, 18, BLACK),
    'flag2.png': (442, 28, 18, BLACK),
    'flag3.png': (328, 28, 18, WHITE),
    'flag4.png': (627, 28, 17, LIGHT_GREY),
    'flag5.png': (164, 28, 17, LIGHT_GREY),
    'flag6.png': (1072, 28, 17, BLACK),
    'flag7.png': (338, 28, 18, WHITE),
}

SIGNATURE = bytes([137, 80, 78, 71, 13, 10, 26, 10])
CHUNKS = [b'IHDR', b'sRGB', b'gAMA', b'pHYs', b'IDAT', b'IEND']


def read_chunks(data):
    """(type, payload, stored crc, computed crc) for every chunk after the signature."""
    chunks = []
    offset = len(SIGNATURE)
    while offset < len(data):
        if offset + 12 > len(data):
            raise ValueError('truncated chunk at %d' % offset)
        length, = struct.unpack_from('>I', data, offset)
        kind = data[offset + 4:offset + 8]
        payload = data[offset + 8:offset + 8 + length]
        if len(payload) != length or offset + 12 + length > len(data):
            raise ValueError('chunk %r runs past the end' % kind)
        stored, = struct.unpack_from('>I', data, offset + 8 + length)
        chunks.append((kind, payload, stored, zlib.crc32(kind + payload) & 0xFFFFFFFF))
        offset += 12 + length
    return chunks


def unfilter(raw, width, height):
    """Rows of (r, g, b, a) pixels from the inflated scanlines."""
    stride = width * 4
    rows = []
    prior = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind > 4:
            raise ValueError('row %d has filter type %d' % (y, kind))
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prior[i]
            corner = prior[i - 4] if i >= 4 else 0
            if kind == 0:
                guess = 0
            elif kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) >> 1
            else:
                estimate = left + up - corner
                da, db, dc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                guess = left if da <= db and da <= dc else (up if db <= dc else corner)
            line[i] = (line[i] + guess) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prior = line
    return rows


class ImagesTest(unittest.TestCase):
    directory = os.environ.get('KELVORINTH_IMAGES', '')

    def test_directory_holds_exactly_the_seven(self):
        self.assertEqual(sorted(os.listdir(self.directory)), sorted(TABLE))

    def test_each_picture(self):
        for name, (size, width, height, edge) in sorted(TABLE.items()):
            with self.subTest(name=name):
                self.check(name, size, width, height, edge)

    def check(self, name, size, width, height, edge):
        with open(os.path.join(self.directory, name), 'rb') as f:
            data = f.read()
        self.assertEqual(len(data), size)
        self.assertEqual(data[:8], SIGNATURE)

        chunks = read_chunks(data)
        self.assertEqual([c[0] for c in chunks], CHUNKS)
        for kind, _, stored, computed in chunks:
            self.assertEqual(stored, computed, 'CRC of %r' % kind)
        payloads = {kind: payload for kind, payload, _, _ in chunks}

        self.assertEqual(struct.unpack('>IIBBBBB', payloads[b'IHDR']),
                         (width, height, 8, 6, 0, 0, 0))
        self.assertEqual(len(payloads[b'sRGB']), 1)
        self.assertIn(payloads[b'sRGB'][0], range(4))
        self.assertEqual(len(payloads[b'gAMA']), 4)
        self.assertEqual(len(payloads[b'pHYs']), 9)
        self.assertIn(payloads[b'pHYs'][8], (0, 1))
        self.assertEqual(payloads[b'IEND'], b'')

        inflater = zlib.decompressobj()
        raw = inflater.decompress(payloads[b'IDAT'])
        self.assertTrue(inflater.eof, 'zlib stream ends')
        self.assertEqual(inflater.unused_data, b'')
        self.assertEqual(len(raw), height * (1 + width * 4))

        rows = unfilter(raw, width, height)
        self.assertEqual({p[3] for row in rows for p in row}, {255}, 'every pixel opaque')
        self.assertEqual({row[0][:3] for row in rows}, {edge}, 'left column')
        # A flag, not a blank: more than one colour right of the edge.
        self.assertGreater(len({p for row in rows for p in row[1:]}), 1)


if __name__ == '__main__':
    unittest.main(verbosity=2)
