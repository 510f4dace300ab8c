#!/usr/bin/env python3
"""The guide's "Function families" name every exported function and object.

Reads the names the version script exports (src/zelauth.map) and fails
when one of them, other than the library's own steps (three underscores:
auth___, bf___), has no `name` in that section of docs/guide.md.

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
sys.exit(1 if missing else 0)
