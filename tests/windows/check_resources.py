#!/usr/bin/env python3
"""Reads the resources of built Windows programs back from the files themselves (the PE resource
directory) and checks what Explorer and Windows take from them: the icon group that Qt's windows
use, in every size from 16 to 256 pixels; the version information, from the project's version; the
application manifest (Windows 10 and 11, common controls 6, per-monitor DPI awareness V2); and the
subsystem (a window for boardterm, a console for the others).

    check_resources.py VERSION FOLDER     every program in FOLDER (at least boardterm.exe and
                                          boardsim.exe)
"""
import pathlib
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEM_WINDOWS_GUI, SUBSYSTEM_WINDOWS_CUI = 2, 3
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 128, 256}


class TProgram:
    """A PE file's subsystem and resources: {type: {name: data}}, first language of each."""

    def __init__(self, path):
        with open(path, "rb") as stream:
            self.data = stream.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise ValueError(f"{path}: not a 64-bit program")
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        self.sections = [
            struct.unpack_from("<8xIIII", self.data, optional + optional_size + 40 * index)
            for index in range(sections)
        ]
        resource_rva = struct.unpack_from("<I", self.data, optional + 112 + 2 * 8)[0]
        self.root = self.offset_of(resource_rva)
        self.resources = {}
        for type_id, type_entry in self.entries(self.root):
            names = self.resources.setdefault(type_id, {})
            for name, name_entry in self.entries(type_entry):
                _, language_entry = next(iter(self.entries(name_entry)))
                rva, size = struct.unpack_from("<II", self.data, language_entry)
                names[name] = self.data[self.offset_of(rva):self.offset_of(rva) + size]

    def offset_of(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def entries(self, directory):
        named, numbered = struct.unpack_from("<12xHH", self.data, directory)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * index)
            if name & 0x80000000:
                at = self.root + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, self.root + (target & 0x7FFFFFFF)


def read_version_block(data, at=0):
    """One VS_VERSIONINFO node: (key, value bytes, children), and where the next one starts."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node, child = read_version_block(data, child)
        children.append(node)
    return (key, value, children), (end + 3) & ~3


def version_strings(block):
    _, _, children = block
    strings = {}
    for key, _, tables in children:
        if key == "StringFileInfo":
            for _, _, values in tables:
                for name, value, _ in values:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return strings


def check(path, version):
    failures = []
    name = path.rsplit("/", 1)[-1]
    program = TProgram(path)
    wanted_subsystem = SUBSYSTEM_WINDOWS_GUI if name == "boardterm.exe" else SUBSYSTEM_WINDOWS_CUI
    if program.subsystem != wanted_subsystem:
        failures.append(f"subsystem {program.subsystem}, not {wanted_subsystem}")

    group = program.resources.get(RT_GROUP_ICON, {}).get("IDI_ICON1")
    if group is None:
        failures.append("no icon group IDI_ICON1")
    else:
        count = struct.unpack_from("<4xH", group)[0]
        sizes = set()
        for index in range(count):
            width, height, _, _, _, bits, size, icon = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            image = program.resources.get(RT_ICON, {}).get(icon, b"")
            if len(image) != size or bits != 32 or width != height:
                failures.append(f"icon {index}: {width}x{height}, {bits} bits, {len(image)} bytes")
            sizes.add(width or 256)
        if sizes != ICON_SIZES:
            failures.append(f"icon sizes {sorted(sizes)}, not {sorted(ICON_SIZES)}")

    info = program.resources.get(RT_VERSION, {}).get(1)
    if info is None:
        failures.append("no version information")
    else:
        block, _ = read_version_block(info)
        fixed = block[1]
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        numbers = [int(part) for part in version.split(".")] + [0]
        wanted = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
        if signature != 0xFEEF04BD or (file_ms, file_ls) != wanted or (product_ms,
                                                                       product_ls) != wanted:
            failures.append("the fixed version numbers are not the project's version")
        strings = version_strings(block)
        expected = {
            "FileVersion": version,
            "ProductVersion": version,
            "ProductName": "boardterm",
            "CompanyName": "The boardterm developers",
            "OriginalFilename": name,
            "InternalName": name[:-4],
        }
        for key, value in expected.items():
            if strings.get(key) != value:
                failures.append(f"{key} is {strings.get(key)!r}, not {value!r}")
        if not strings.get("FileDescription", "").startswith(name[:-4] + ", "):
            failures.append(f"FileDescription {strings.get('FileDescription')!r}")
        if "MIT" not in strings.get("LegalCopyright", ""):
            failures.append(f"LegalCopyright {strings.get('LegalCopyright')!r} names no licence")

    manifest = program.resources.get(RT_MANIFEST, {}).get(1)
    if manifest is None:
        failures.append("no application manifest")
    else:
        root = ElementTree.fromstring(manifest)
        found = {element.tag.split("}")[-1]: element for element in root.iter()}
        supported = [element.get("Id") for element in root.iter()
                     if element.tag.endswith("}supportedOS")]
        if WINDOWS_10_AND_11 not in supported:
            failures.append(f"the manifest supports {supported}, not Windows 10 and 11")
        controls = [element for element in root.iter()
                    if element.tag.endswith("}assemblyIdentity")
                    and element.get("name") == "Microsoft.Windows.Common-Controls"]
        if not controls or controls[0].get("version") != "6.0.0.0":
            failures.append("the manifest does not ask for common controls 6")
        awareness = found.get("dpiAwareness")
        if awareness is None or awareness.text != "PerMonitorV2":
            failures.append("the manifest does not declare per-monitor DPI awareness V2")
        identity = root.find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
        if identity is None or identity.get("version") != ".".join(map(str, numbers)):
            failures.append("the manifest's own version is not the project's")

    for failure in failures:
        print(f"{name}: {failure}")
    if not failures:
        print(f"{name}: icon, version {version}, manifest and subsystem as they should be")
    return not failures


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    programs = sorted(str(path) for path in pathlib.Path(sys.argv[2]).glob("*.exe"))
    names = {path.rsplit("/", 1)[-1] for path in programs}
    if not {"boardterm.exe", "boardsim.exe"} <= names:
        print(f"{sys.argv[2]} holds {sorted(names)}, not boardterm.exe and boardsim.exe")
        return 1
    results = [check(path, sys.argv[1]) for path in programs]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
