#!/usr/bin/env python3
"""The guide's "Function families" name every exported function and object,
and every name the prose of the README and the guide writes exists.

Reads the names the version script exports (src/zelauth.map) and fails
when one of them, other than the library's own steps (three underscores:
auth___, bf___), has no `name` in that section of docs/guide.md. Then
fails for each library name (auth_, bf_, AUTH_, BF_ and the platform's
prefixes) in an inline `code` span of README.md or docs/guide.md that no
installed header (h/, platform/) declares: a renamed function or result
code would leave the prose naming one that is gone. Fenced blocks are
left to the build (check_guide.py keeps them equal to built code).

    check_functions.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1])
exported = set(re.findall(r"^\s*((?:auth|bf)_\w+);", (root / "src/zelauth.map").read_text(), re.M))
public = sorted(n for n in exported if "___" not in n)
guide = (root / "docs/guide.md").read_text()
section = guide.split("\n## Function families\n", 1)
if len(section) < 2:
    sys.exit("docs/guide.md: no section 'Function families'")
named = set(re.findall(r"`(\w+)`", section[1].split("\n## ", 1)[0]))
missing = [n for n in public if n not in named]
for n in missing:
    print(f"docs/guide.md: Function families: no line names {n}")
print(f"docs/guide.md: {len(public)} exported names, {len(missing)} without a line")

declared = set()
for header in [*(root / "h").glob("*.h*"), *(root / "platform").glob("*.h")]:
    declared |= set(re.findall(r"\b\w+\b", header.read_text()))
NAME = re.compile(r"\b(?:auth|bf|AUTH|BF|zel|stringlist|slab|csock|utillib|HASH)_\w+")
FENCED = re.compile(r"^ *```.*?^ *```", re.M | re.S)
unknown = 0
for doc in ("README.md", "docs/guide.md"):
    prose = FENCED.sub("", (root / doc).read_text())
    written = {n for span in re.findall(r"`([^`]+)`", prose) for n in NAME.findall(span)}
    # A bare prefix (`auth___`) names a family, not a function.
    for n in sorted(n for n in written if n not in declared and not n.endswith("_")):
        print(f"{doc}: `{n}` is declared in no header")
        unknown += 1
print(f"README.md, docs/guide.md: {unknown} names that no header declares")
sys.exit(1 if missing or unknown else 0)
