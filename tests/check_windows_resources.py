#!/usr/bin/env python3
"""Compiles the Windows resource script with windres and reads the .res back.

Checks every resource in it: the icon group IDI_ICON1 and its one image (a
32 x 32, 32-bit bitmap with an all-zero mask, every pixel opaque, a closed
green outline on black in the upper two thirds), and every field of the
version block, all in English (United States).
Environment: KELVORINTH_WINDRES (the windres program), KELVORINTH_RC (the
script), KELVORINTH_ICO (the icon file that the script names).
"""

import os
import struct
import subprocess
import tempfile
import unittest

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
ENGLISH_US = 0x0409
IMAGE_BYTES = 40 + 32 * 32 * 4 + 32 * 4

STRINGS = [
    ('CompanyName', ''),
    ('FileDescription', ''),
    ('FileVersion', '0.0.0.0'),
    ('LegalCopyright', ''),
    ('OriginalFilename', 'Kelvorinth.scr'),
    ('ProductName', 'Kelvorinth'),
    ('ProductVersion', '0.0.0.0'),
]


def align4(offset):
    return (offset + 3) & ~3


def read_id(data, offset):
    """A resource type or name: an ordinal, or a UTF-16 text ending in 0."""
    if struct.unpack_from('<H', data, offset)[0] == 0xFFFF:
        return struct.unpack_from('<H', data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from('<H', data, end)[0] != 0:
        end += 2
    return data[offset:end].decode('utf-16-le'), end + 2


def read_res(data):
    """{(type, name): (language, data)} for every entry of a .res file."""
    entries = {}
    offset = 0
    while offset < len(data):
        size, header = struct.unpack_from('<II', data, offset)
        kind, at = read_id(data, offset + 8)
        name, at = read_id(data, at)
        at = align4(at)
        _, _, language, _, _ = struct.unpack_from('<IHHII', data, at)
        payload = data[offset + header:offset + header + size]
        if (kind, name) != (0, 0):  # the empty entry that opens every .res
            if (kind, name) in entries:
                raise ValueError('resource %r %r twice' % (kind, name))
            entries[(kind, name)] = (language, payload)
        offset = align4(offset + header + size)
    return entries


def read_block(data, offset):
    """One version-information block: (key, value, children), and its end."""
    length, value_length, kind = struct.unpack_from('<HHH', data, offset)
    end = offset + length
    key_end = offset + 6
    while struct.unpack_from('<H', data, key_end)[0] != 0:
        key_end += 2
    key = data[offset + 6:key_end].decode('utf-16-le')
    at = align4(key_end + 2)
    if kind == 1:  # text, value_length in characters
        value = data[at:at + 2 * value_length].decode('utf-16-le').rstrip('\0')
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    children = []
    at = align4(at)
    while at < end:
        child, at = read_block(data, at)
        children.append(child)
        at = align4(at)
    return (key, value, children), end


def compile_rc(arguments):
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, 'kelvorinth.res')
        subprocess.run([os.environ['KELVORINTH_WINDRES']] + arguments
                       + ['-i', os.environ['KELVORINTH_RC'], '-O', 'res', '-o', out],
                       check=True)
        with open(out, 'rb') as f:
            return f.read()


class WindowsResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.res = compile_rc([])
        cls.entries = read_res(cls.res)

    def test_exactly_the_three_resources(self):
        self.assertEqual(sorted(self.entries, key=repr),
                         sorted([(RT_ICON, 1), (RT_GROUP_ICON, 'IDI_ICON1'), (RT_VERSION, 1)],
                                key=repr))
        for key, (language, _) in self.entries.items():
            self.assertEqual(language, ENGLISH_US, key)

    def test_same_with_the_host_preprocessor(self):
        # No Windows headers are needed: a plain C preprocessor gives the same.
        self.assertEqual(compile_rc(['--preprocessor=cpp']), self.res)

    def test_icon_group(self):
        data = self.entries[(RT_GROUP_ICON, 'IDI_ICON1')][1]
        self.assertEqual(struct.unpack('<HHH', data[:6]), (0, 1, 1))
        self.assertEqual(struct.unpack('<BBBBHHIH', data[6:]), (32, 32, 0, 0, 1, 32, IMAGE_BYTES, 1))

    def test_icon_image(self):
        data = self.entries[(RT_ICON, 1)][1]
        self.assertEqual(len(data), IMAGE_BYTES)
        # BITMAPINFOHEADER, not PNG; the height counts the colour and the mask rows.
        self.assertEqual(struct.unpack_from('<IiiHHI', data, 0), (40, 32, 64, 1, 32, 0))
        pixels = data[40:40 + 32 * 32 * 4]
        self.assertEqual(data[40 + len(pixels):], bytes(32 * 4), 'AND mask all zero')

        rows = []  # top-down, (r, g, b, a)
        for y in range(31, -1, -1):
            row = pixels[y * 128:(y + 1) * 128]
            rows.append([(row[x + 2], row[x + 1], row[x], row[x + 3]) for x in range(0, 128, 4)])
        self.assertEqual({p[3] for row in rows for p in row}, {255}, 'every pixel opaque')
        self.assertEqual({p[:3] for row in rows for p in row}, {(0, 0, 0), (0, 255, 0)})

        green = {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p[1]}
        self.assertTrue(green)
        self.assertLess(max(y for _, y in green), 32 * 2 // 3, 'upper two thirds only')
        # Drawn in the upper two thirds, not a dot in one corner of them.
        self.assertGreater(max(x for x, _ in green) - min(x for x, _ in green), 16)
        self.assertGreater(max(y for _, y in green) - min(y for _, y in green), 12)
        # A closed outline: black that the outside cannot reach through black.
        outside, todo = set(), [(0, 31)]
        while todo:
            x, y = todo.pop()
            if 0 <= x < 32 and 0 <= y < 32 and (x, y) not in outside and (x, y) not in green:
                outside.add((x, y))
                todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
        self.assertGreater(32 * 32 - len(outside) - len(green), 0, 'an inside')
        # One pixel wide: nowhere a 2 x 2 block of green.
        for x, y in green:
            self.assertFalse({(x + 1, y), (x, y + 1), (x + 1, y + 1)} <= green, (x, y))

    def test_icon_file_is_the_same_image(self):
        with open(os.environ['KELVORINTH_ICO'], 'rb') as f:
            ico = f.read()
        self.assertEqual(struct.unpack_from('<HHH', ico, 0), (0, 1, 1))
        width, height, colours, _, planes, bits, size, offset = struct.unpack_from('<BBBBHHII', ico, 6)
        self.assertEqual((width, height, colours, planes, bits, size, offset),
                         (32, 32, 0, 1, 32, IMAGE_BYTES, 22))
        self.assertEqual(len(ico), offset + size)
        self.assertEqual(ico[offset:], self.entries[(RT_ICON, 1)][1])

    def test_version_block(self):
        data = self.entries[(RT_VERSION, 1)][1]
        (key, fixed, children), end = read_block(data, 0)
        self.assertEqual(end, len(data))
        self.assertEqual(key, 'VS_VERSION_INFO')
        self.assertEqual(struct.unpack('<13I', fixed), (
            0xFEEF04BD, 0x00010000,
            0, 0,        # file version 0.0.0.0
            0, 0,        # product version 0.0.0.0
            0x3F, 0,     # flags mask, flags
            4, 1, 0,     # 32-bit Windows, application, no subtype
            0, 0))       # file date
        self.assertEqual([child[0] for child in children], ['StringFileInfo', 'VarFileInfo'])

        tables = children[0][2]
        self.assertEqual([table[0] for table in tables], ['040904b0'])
        self.assertEqual([(name, value) for name, value, _ in tables[0][2]], STRINGS)

        variables = children[1][2]
        self.assertEqual([(name, value) for name, value, _ in variables],
                         [('Translation', struct.pack('<HH', 0x0409, 1200))])


if __name__ == '__main__':
    unittest.main(verbosity=2)
