#!/usr/bin/python3
"""The example server against Debian's headless Chromium, driven over its
DevTools protocol (devtools.py); the rows are in browser_rows.py. A
missing browser fails the test."""
import sys

import browser_rows
from devtools import Browser, Page, find_chromium


def main():
    executable = find_chromium()
    if not executable:
        print("FAIL: chromium is missing (scripts/setup installs it; or set CHROMIUM)")
        return 1
    return browser_rows.run(executable, Browser, Page)


if __name__ == "__main__":
    sys.exit(main())
