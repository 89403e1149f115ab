#!/usr/bin/env python3
"""Reads the built Windows Kelvorinth.scr: one self-contained GUI program.

A 64-bit PE32+ executable of the Windows GUI subsystem that imports nothing
but the system's own DLLs (no compiler runtime, no toolkit DLL), with no DLL
beside it, and whose resources are exactly those that resources/kelvorinth.rc
compiles to (the icon IDI_ICON1 and the version block).
Environment: KELVORINTH_SCR (the executable), KELVORINTH_OBJDUMP and
KELVORINTH_WINDRES (the cross binutils), and KELVORINTH_RC, KELVORINTH_ICO as
for check_windows_resources.py.
"""

import glob
import os
import re
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_windows_resources as resources  # noqa: E402

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2

# DLLs that every Windows installation has in its system folder.
SYSTEM_DLLS = {
    'advapi32.dll', 'comctl32.dll', 'comdlg32.dll', 'dwmapi.dll', 'gdi32.dll', 'imm32.dll',
    'kernel32.dll', 'msvcrt.dll', 'netapi32.dll', 'ole32.dll', 'oleaut32.dll', 'shell32.dll',
    'shlwapi.dll', 'user32.dll', 'userenv.dll', 'uxtheme.dll', 'version.dll', 'winmm.dll',
    'ws2_32.dll', 'wtsapi32.dll',
}


def read_pe_resources(data):
    """{(type, name): (language, data)} from the resource section of a PE file."""
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    sections, optional_size = struct.unpack_from('<H', data, pe + 6)[0], \
        struct.unpack_from('<H', data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, address, _, offset = struct.unpack_from('<8sIIII', data, table + 40 * i)
        if name.rstrip(b'\0') == b'.rsrc':
            break
    else:
        return {}

    def directory(at):
        """The entries of the directory at at: (id or name, target, is a directory)."""
        named, numbered = struct.unpack_from('<HH', data, offset + at + 12)
        for k in range(named + numbered):
            key, target = struct.unpack_from('<II', data, offset + at + 16 + 8 * k)
            if key & 0x80000000:
                text = offset + (key & 0x7FFFFFFF)
                length = struct.unpack_from('<H', data, text)[0]
                key = data[text + 2:text + 2 + 2 * length].decode('utf-16-le')
            yield key, target & 0x7FFFFFFF, bool(target & 0x80000000)

    entries = {}
    for kind, names, _ in directory(0):
        for name, languages, _ in directory(names):
            for language, leaf, _ in directory(languages):
                rva, size = struct.unpack_from('<II', data, offset + leaf)
                start = offset + rva - address
                entries[(kind, name)] = (language, data[start:start + size])
    return entries


class WindowsExecutableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.environ['KELVORINTH_SCR']
        with open(cls.path, 'rb') as f:
            cls.data = f.read()

    def test_pe32_plus_gui_program(self):
        self.assertEqual(self.data[:2], b'MZ')
        pe = struct.unpack_from('<I', self.data, 0x3C)[0]
        self.assertEqual(self.data[pe:pe + 4], b'PE\0\0')
        machine = struct.unpack_from('<H', self.data, pe + 4)[0]
        self.assertEqual(machine, IMAGE_FILE_MACHINE_AMD64)
        optional = pe + 4 + 20
        magic = struct.unpack_from('<H', self.data, optional)[0]
        self.assertEqual(magic, PE32_PLUS)
        subsystem = struct.unpack_from('<H', self.data, optional + 68)[0]
        self.assertEqual(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run([os.environ['KELVORINTH_OBJDUMP'], '-p', self.path], check=True,
                              capture_output=True, text=True).stdout
        imports = {name.lower() for name in re.findall(r'DLL Name: (\S+)', dump)}
        self.assertIn('kernel32.dll', imports)
        self.assertEqual(imports - SYSTEM_DLLS, set(), 'DLLs that would have to lie beside it')

    def test_no_dll_beside_it(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        self.assertEqual(glob.glob(os.path.join(folder, '*.dll')), [])

    def test_resources_as_compiled_from_the_script(self):
        inside = read_pe_resources(self.data)
        expected = resources.read_res(resources.compile_rc([]))
        self.assertEqual(sorted(inside, key=repr), sorted(expected, key=repr))
        for key, entry in expected.items():
            self.assertEqual(inside[key], entry, key)

if __name__ == '__main__':
    unittest.main(verbosity=2)
