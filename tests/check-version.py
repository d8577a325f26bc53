#!/usr/bin/python3
"""Checks the version resource and the manifest of a Windows program."""
import sys
import xml.etree.ElementTree as ET

import pefile

path = sys.argv[1]
pe = pefile.PE(path)
problems = []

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
            tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    if info.Key == b"VarFileInfo":
        for var in info.Var:
            translations.append(var.entry.get(b"Translation"))
if "040904e4" not in {k.lower() for k in tables}:
    problems.append(f"no US English / code page 1252 string table: {list(tables)}")
if translations != ["0x0409 0x04e4"]:
    problems.append(f"translation is {translations}, not US English, 1252")
for table in tables.values():
    for key in ("FileVersion", "ProductVersion"):
        if table.get(key) != "1.0.0.0":
            problems.append(f"{key} string is {table.get(key)!r}")

manifest = None
for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if entry.id == 24:  # RT_MANIFEST
        data = entry.directory.entries[0].directory.entries[0].data.struct
        manifest = pe.get_data(data.OffsetToData, data.Size).decode("utf-8")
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
    # Per-monitor (v2) where Windows knows it, system-wide scaling before that:
    # dpiAwareness is read by Windows 10 1607 and later, dpiAware by older ones.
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
print(f"ok: version 1.0.0.0 (US English, 1252) and manifest of {path}")
