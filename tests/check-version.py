#!/usr/bin/python3
"""Checks what Windows shows of a program file: its version block (in the
file's Properties), its icon (in Explorer, the window and the taskbar) and,
for the window program, its manifest.
    check-version.py FILE NAME [--manifest]
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

path, name = sys.argv[1], sys.argv[2]
want_manifest = "--manifest" in sys.argv[3:]
pe = pefile.PE(path)
problems = []

if not hasattr(pe, "VS_FIXEDFILEINFO"):
    print(f"FAIL: {path}: no version block")
    sys.exit(1)
fixed = pe.VS_FIXEDFILEINFO[0]
version = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
if version(fixed.FileVersionMS, fixed.FileVersionLS) != "1.0.0.0":
    problems.append("file version is not 1.0.0.0")
if version(fixed.ProductVersionMS, fixed.ProductVersionLS) != "1.0.0.0":
    problems.append("product version is not 1.0.0.0")

tables = {}
translations = []
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            tables[table.LangID.decode().lower()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    if info.Key == b"VarFileInfo":
        for var in info.Var:
            translations.append(var.entry.get(b"Translation"))
if list(tables) != ["040904e4"]:
    problems.append(f"not one US English / code page 1252 string table: {list(tables)}")
if translations != ["0x0409 0x04e4"]:
    problems.append(f"translation is {translations}, not US English, 1252")
strings = tables.get("040904e4", {})
expected = {"ProductName": "StreamTest", "FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0",
            "InternalName": name, "OriginalFilename": name + ".exe"}
for key, value in expected.items():
    if strings.get(key) != value:
        problems.append(f"{key} is {strings.get(key)!r}, not {value!r}")
if not strings.get("FileDescription", "").startswith(name + " - "):
    problems.append(f"FileDescription {strings.get('FileDescription')!r} does not say what {name} is")


def resources(type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            for item in entry.directory.entries:
                data = item.directory.entries[0].data.struct
                yield item.id, pe.get_data(data.OffsetToData, data.Size)


# RT_GROUP_ICON (14): the icon Explorer shows is the first group.
groups = list(resources(14))
if not groups or groups[0][0] != 1:
    problems.append(f"no icon group 1: {[g[0] for g in groups]}")
else:
    data = groups[0][1]
    count = struct.unpack_from("<HHH", data)[2]
    sizes = set()
    for i in range(count):
        width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        if bits == 32:
            sizes.add(width or 256)
    if not {16, 32, 48, 256} <= sizes:
        problems.append(f"the icon has 32-bit images of {sorted(sizes)} pixels, not 16, 32, 48 and 256")

if want_manifest:
    manifest = next((data.decode("utf-8") for _, data in resources(24)), None)  # RT_MANIFEST
    ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
    ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
    if manifest is None:
        problems.append("no manifest")
    else:
        root = ET.fromstring(manifest)
        controls = [a.attrib for a in root.iter(ASM_V1 + "assemblyIdentity")
                    if a.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
        if [c.get("version") for c in controls] != ["6.0.0.0"]:
            problems.append(f"manifest does not ask for common controls 6: {controls}")
        levels = [e.attrib.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
        if levels != ["asInvoker"]:
            problems.append(f"manifest does not ask to run as the invoking user: {levels}")
        # Per-monitor (v2) where Windows knows it, system-wide scaling before
        # that: dpiAwareness is read by Windows 10 1607 and later, dpiAware by
        # older ones.
        awareness = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
        aware = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
        values = [v.strip().lower() for v in awareness[0].split(",")] if len(awareness) == 1 else []
        if values != ["permonitorv2", "system"]:
            problems.append(f"dpiAwareness is {awareness}, not per-monitor v2 with system as the fallback")
        if [a.strip().lower() for a in aware] != ["true"]:
            problems.append(f"dpiAware is {aware}, not true (system-aware on older Windows)")

if problems:
    print(f"FAIL: {path}:", *problems, sep="\n  ")
    sys.exit(1)
print(f"ok: version 1.0.0.0 (US English, 1252), strings, icon{' and manifest' if want_manifest else ''} of {path}")
