#!/usr/bin/env python3
"""Zips a folder the same way every time: entries in name order, each
stamped with SOURCE_DATE_EPOCH (the commit's time), with fixed attributes,
so that the same files make the same bytes.

    tools/package-zip.py FOLDER ZIP
"""
import os
import sys
import time
import zipfile


def main(folder, target):
    stamp = time.gmtime(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")))
    # A zip holds times from 1980 on.
    date_time = max(tuple(stamp[:6]), (1980, 1, 1, 0, 0, 0))
    names = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            names.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in sorted(names):
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 0  # as Windows makes it
            entry.external_attr = 0x20  # the archive attribute
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
