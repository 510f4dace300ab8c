#!/usr/bin/env python3
"""Keeps the code of the docs equal to code that CI builds and runs.

Every fenced block of a checked document (docs/guide.md unless others are
named) except ```sh and ```text blocks must follow a marker line naming the
region of a source file it shows:

    <!-- code: docs/examples/digest_exchange.c server-setup -->

A region runs from the line holding "guide: NAME" to the next line holding
"guide: end" (as comments: /* guide: NAME */, // guide: NAME, # guide: NAME).
The block must equal the region with its common indentation removed; a
block indented under a list item has that indentation added to each line.
Without a region name the block shows the whole file.

A ```text block may instead follow a marker naming a program of the docs
tests, whose output it shows:

    <!-- output: doc_brute_force_guard -->

Its lines must appear, one after the other, in what the program prints
(dates and times such as "24 Dec 07:02:32" match any other). The program's
path is given as NAME=PATH; without it the block is not checked.

    check_guide.py SOURCE_DIR [DOC...] [NAME=PATH...]   check; exit 1 with a diff on mismatch
    check_guide.py SOURCE_DIR [DOC...] --update         rewrite the blocks from the sources

DOC paths are relative to SOURCE_DIR; file paths in markers are too.
"""
import difflib
import re
import subprocess
import sys
import textwrap
from pathlib import Path

MARKER = re.compile(r"^ *<!-- code: (\S+)(?: (\S+))? -->$")
OUTPUT = re.compile(r"^ *<!-- output: (\S+) -->$")
WHEN = re.compile(r"\b\d{2} [A-Z][a-z]{2} \d{2}:\d{2}:\d{2}\b")


def shown_in(block, output):
    """Whether the block's lines are a run of the output's lines."""
    norm = [WHEN.sub("DD Mon HH:MM:SS", l.rstrip()) for l in block]
    lines = [WHEN.sub("DD Mon HH:MM:SS", l.rstrip()) for l in output.splitlines()]
    return any(lines[i:i + len(norm)] == norm for i in range(len(lines) - len(norm) + 1))
FENCE = re.compile(r"^( *)```(\S*)$")
UNCHECKED = {"sh", "text"}


def region(path, name):
    lines = path.read_text().splitlines()
    if name is None:
        return lines
    begin = re.compile(r"guide: " + re.escape(name) + r"(?![\w-])")
    end = re.compile(r"guide: end(?![\w-])")
    for i, line in enumerate(lines):
        if begin.search(line):
            for j in range(i + 1, len(lines)):
                if end.search(lines[j]):
                    return textwrap.dedent("\n".join(lines[i + 1:j])).splitlines()
            raise SystemExit(f"{path}: region {name} has no 'guide: end'")
    raise SystemExit(f"{path}: no region {name}")


def check(root, guide, update, programs):
    """Number of problems in guide; with update, its blocks are rewritten."""
    lines = guide.read_text().splitlines()
    out, problems, checked, i = [], 0, 0, 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            out.append(lines[i])
            i += 1
            continue
        # A block indented under a list item: its lines carry the indent.
        indent, lang = fence.group(1), fence.group(2)
        close = next((j for j in range(i + 1, len(lines)) if lines[j] == indent + "```"), None)
        if close is None:
            raise SystemExit(f"{guide}:{i + 1}: unclosed code block")
        block = [l[len(indent):] if l.startswith(indent) else l if l.strip() else ""
                 for l in lines[i + 1:close]]
        marker = MARKER.match(lines[i - 1]) if i > 0 else None
        if not lang:
            print(f"{guide}:{i + 1}: code block without a language")
            problems += 1
            out.extend(lines[i:close + 1])
        elif lang in UNCHECKED:
            shows = OUTPUT.match(lines[i - 1]) if i > 0 else None
            if shows and shows.group(1) in programs:
                run = subprocess.run([programs[shows.group(1)]], capture_output=True, text=True)
                checked += 1
                if not shown_in(block, run.stdout):
                    print(f"{guide}:{i + 1}: not what {shows.group(1)} prints:")
                    sys.stdout.writelines("    " + l + "\n" for l in run.stdout.splitlines())
                    problems += 1
            out.extend(lines[i:close + 1])
        elif not marker:
            print(f"{guide}:{i + 1}: ```{lang} block without a '<!-- code: FILE REGION -->' line")
            problems += 1
            out.extend(lines[i:close + 1])
        else:
            want = [l.rstrip() for l in region(root / marker.group(1), marker.group(2))]
            checked += 1
            if [l.rstrip() for l in block] != want:
                if update:
                    print(f"{guide}:{i + 1}: updated from {marker.group(1)} {marker.group(2) or ''}")
                else:
                    print(f"{guide}:{i + 1}: differs from {marker.group(1)} {marker.group(2) or ''}")
                    sys.stdout.writelines(difflib.unified_diff(
                        [l + "\n" for l in block], [l + "\n" for l in want], "guide", "source"))
                    problems += 1
            out.append(lines[i])
            out.extend((indent + l if l else l) for l in (want if update else block))
            out.append(indent + "```")
        i = close + 1
    if update:
        guide.write_text("\n".join(out) + "\n")
    print(f"{guide.relative_to(root)}: {checked} code blocks checked, {problems} problems")
    return problems


def main():
    root = Path(sys.argv[1])
    args = sys.argv[2:]
    update = "--update" in args
    programs = dict(a.split("=", 1) for a in args if "=" in a)
    docs = [a for a in args if a != "--update" and "=" not in a] or ["docs/guide.md"]
    problems = sum(check(root, root / doc, update, programs) for doc in docs)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
