#!/usr/bin/env python3
"""Makes the Windows package's README.txt from its template and README.md.

What both texts say is written once, in README.md, between
    <!-- README.txt: NAME -->
and
    <!-- /README.txt -->
and the template takes it by a line of its own, "@README.md NAME@". The
Markdown becomes plain text: code marks and bold go, paragraphs are wrapped
at 76 columns, a block indented by four spaces stays as it is, list items
keep their dash, and a table of two columns is set out as stream-test --help
sets out its exit statuses. A region the template does not take, a name it
asks for that README.md lacks, and a link inside a region (the zip holds no
other document) are refused, so that the two texts cannot drift apart
unseen.

    package-readme.py README.md TEMPLATE OUTPUT
"""
import re
import sys
import textwrap

WIDTH = 76
# As the runner's help wraps its exit statuses.
TABLE_WIDTH = 78

START = re.compile(r"^<!-- README\.txt: (.+?) -->$")
END = "<!-- /README.txt -->"
TAKE = re.compile(r"^@README\.md (.+?)@$")


class Refused(Exception):
    pass


def regions(markdown_lines, source):
    found = {}
    name = None
    for number, line in enumerate(markdown_lines, 1):
        start = START.match(line)
        if start:
            if name is not None:
                raise Refused(f"{source}:{number}: region '{start.group(1)}' starts inside region '{name}'")
            name = start.group(1)
            if name in found:
                raise Refused(f"{source}:{number}: region '{name}' is there twice")
            found[name] = (number, [])
        elif line == END:
            if name is None:
                raise Refused(f"{source}:{number}: a region ends that never started")
            name = None
        elif name is not None:
            found[name][1].append(line)
    if name is not None:
        raise Refused(f"{source}: region '{name}' never ends")
    return found


def inline(text, where):
    if re.search(r"\]\(", text):
        raise Refused(f"{where}: a link in text the zip holds without its documents: {text.strip()}")
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    return text.replace("`", "")


def wrapped(text, first, later, width):
    return textwrap.wrap(text, width, initial_indent=first, subsequent_indent=later,
                         break_long_words=False, break_on_hyphens=False)


def table(rows, where):
    cells = []
    for row in rows:
        parts = [p.strip() for p in row.strip().strip("|").split("|")]
        if len(parts) != 2:
            raise Refused(f"{where}: a table row of {len(parts)} columns, not 2: {row}")
        cells.append(parts)
    # The heading and the line under it are Markdown's, not the text's.
    body = [c for c in cells[2:]]
    width = max(len(inline(c[0], where)) for c in body)
    out = []
    for key, value in body:
        key = inline(key, where)
        first = "  " + key.ljust(width) + "  "
        out += wrapped(inline(value, where), first, " " * len(first), TABLE_WIDTH)
    return out


def plain(lines, where):
    """One region's Markdown as plain text lines."""
    blocks, block = [], []
    for line in lines + [""]:
        if line.strip():
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    out = []
    for block in blocks:
        if out:
            out.append("")
        if block[0].startswith("#") or block[0].startswith("```"):
            raise Refused(f"{where}: headings and fenced blocks stay out of shared text: {block[0]}")
        if all(line.startswith("    ") for line in block):
            out += block
        elif block[0].startswith("|"):
            out += table(block, where)
        elif block[0].startswith("- "):
            items = []
            for line in block:
                if line.startswith("- "):
                    items.append(line[2:])
                else:
                    items[-1] += " " + line.strip()
            for item in items:
                out += wrapped(inline(item, where), "- ", "  ", WIDTH)
        else:
            out += wrapped(inline(" ".join(line.strip() for line in block), where), "", "", WIDTH)
    return out


def make(markdown_text, template_text, markdown_name="README.md", template_name="template"):
    shared = regions(markdown_text.splitlines(), markdown_name)
    taken = set()
    out = []
    for number, line in enumerate(template_text.splitlines(), 1):
        take = TAKE.match(line)
        if not take:
            out.append(line)
            continue
        name = take.group(1)
        if name not in shared:
            raise Refused(f"{template_name}:{number}: {markdown_name} has no region '{name}'")
        taken.add(name)
        start, lines = shared[name]
        out += plain(lines, f"{markdown_name}:{start} ('{name}')")
    left = [f"'{n}' (line {shared[n][0]})" for n in shared if n not in taken]
    if left:
        raise Refused(f"{template_name} takes no region {', '.join(left)} of {markdown_name}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: package-readme.py README.md TEMPLATE OUTPUT")
    with open(argv[1], encoding="utf-8") as f:
        markdown = f.read()
    with open(argv[2], encoding="utf-8") as f:
        template = f.read()
    try:
        text = make(markdown, template, argv[1], argv[2])
    except Refused as e:
        sys.exit(f"package-readme.py: {e}")
    with open(argv[3], "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
