#!/usr/bin/env python3
"""tools/package-readme.py makes README.txt from README.md's shared regions
and refuses what would let the two drift apart: each case is a README.md
and a template, and what the script makes of them or why it refuses them.

    check-package-readme.py
"""
import os
import runpy
import sys

here = os.path.dirname(os.path.abspath(__file__))
# The script's functions, without running it as a program.
script = runpy.run_path(os.path.join(here, "..", "tools", "package-readme.py"))
make, Refused = script["make"], script["Refused"]

MADE = [
    ("a paragraph is unwrapped, stripped of its marks and wrapped again",
     "# Title\n\n<!-- README.txt: soak -->\nA `--count` run of **many** passes\nprints a summary.\n<!-- /README.txt -->\n",
     "Top\n@README.md soak@\nEnd\n",
     "Top\nA --count run of many passes prints a summary.\nEnd\n"),
    ("a long paragraph wraps at 76 columns, never inside an option",
     "<!-- README.txt: p -->\n" + "word " * 13 + "--fail-on-worse and more\n<!-- /README.txt -->\n",
     "@README.md p@\n",
     ("word " * 13).rstrip() + "\n--fail-on-worse and more\n"),
    ("a block indented by four spaces stays as it is, paragraphs apart",
     "<!-- README.txt: crash -->\nIt ends with\n\n    DIO_StreamFrame crashed in pass 4711: access violation (C0000005) at TRESKO.dll+0x1234.\n\nthen the summary.\n<!-- /README.txt -->\n",
     "@README.md crash@\n",
     "It ends with\n\n    DIO_StreamFrame crashed in pass 4711: access violation (C0000005) at TRESKO.dll+0x1234.\n\nthen the summary.\n"),
    ("a table of two columns is set out as the help sets out exit statuses",
     "<!-- README.txt: statuses -->\n| Status | When |\n|---|---|\n| 0 | every pass OK |\n| 130 | interrupted with Ctrl+C: the pass under way ends first, then the summary and the report are written |\n<!-- /README.txt -->\n",
     "Exit status:\n@README.md statuses@\n",
     "Exit status:\n  0    every pass OK\n  130  interrupted with Ctrl+C: the pass under way ends first, then the\n       summary and the report are written\n"),
    ("list items keep their dash, later lines beneath their text",
     "<!-- README.txt: l -->\n- one\n  more\n- two\n<!-- /README.txt -->\n",
     "@README.md l@\n",
     "- one more\n- two\n"),
]

REFUSED = [
    ("a region the template does not take", "<!-- README.txt: a -->\nx\n<!-- /README.txt -->\n", "none\n",
     "takes no region 'a' (line 1)"),
    ("a name the template asks for that README.md lacks", "text\n", "@README.md gone@\n", "has no region 'gone'"),
    ("a link the zip cannot follow", "<!-- README.txt: a -->\nSee [the page](docs/x.md).\n<!-- /README.txt -->\n",
     "@README.md a@\n", "a link"),
    ("a region that never ends", "<!-- README.txt: a -->\nx\n", "@README.md a@\n", "region 'a' never ends"),
    ("a region inside another",
     "<!-- README.txt: a -->\n<!-- README.txt: b -->\nx\n<!-- /README.txt -->\n", "@README.md a@\n",
     "starts inside region 'a'"),
    ("a region given twice",
     "<!-- README.txt: a -->\nx\n<!-- /README.txt -->\n<!-- README.txt: a -->\ny\n<!-- /README.txt -->\n",
     "@README.md a@\n", "region 'a' is there twice"),
    ("a heading in shared text", "<!-- README.txt: a -->\n## Title\n<!-- /README.txt -->\n", "@README.md a@\n",
     "headings"),
]

failed = 0
for label, markdown, template, want in MADE:
    try:
        got = make(markdown, template)
    except Refused as e:
        got = f"refused: {e}"
    if got != want:
        failed += 1
        print(f"FAIL: {label}:\n--- wanted\n{want}--- got\n{got}", file=sys.stderr)
for label, markdown, template, why in REFUSED:
    try:
        got = make(markdown, template)
        failed += 1
        print(f"FAIL: {label}: not refused, made:\n{got}", file=sys.stderr)
    except Refused as e:
        if why not in str(e):
            failed += 1
            print(f"FAIL: {label}: refused, but saying '{e}', not '{why}'", file=sys.stderr)
if failed:
    sys.exit("FAIL: tools/package-readme.py")
print("ok: README.txt is made from README.md's regions, and what would let them drift is refused")
