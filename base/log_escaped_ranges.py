#!/usr/bin/env python3
"""Writes log_escaped_ranges.h: the code points of Unicode general categories Cc, Cf, Zl and Zp,
the characters that a log line escapes, as sorted ranges with neighbours joined.

The data is DerivedGeneralCategory.txt of the Unicode version that Debian's unicode-data package
ships (15.0.0 in Debian 12); the header names that version. Standard library only; the same data
gives the same bytes.

    python3 log_escaped_ranges.py            write the header next to this script
    python3 log_escaped_ranges.py --check    compare a fresh header with the committed one
    python3 log_escaped_ranges.py --data FILE [--check]   read another copy of the data file
"""

import os
import re
import sys

DATA = "/usr/share/unicode/extracted/DerivedGeneralCategory.txt"
CATEGORIES = ("Cc", "Cf", "Zl", "Zp")
HEADER = "log_escaped_ranges.h"


def read_ranges(path):
    """The Unicode version and the joined ranges of CATEGORIES in the data file."""
    with open(path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    version = re.fullmatch(r"# DerivedGeneralCategory-(\d+\.\d+\.\d+)\.txt", lines[0])
    if not version:
        raise SystemExit(f"{path}: first line does not name the Unicode version: {lines[0]!r}")
    ranges = []
    for line in lines:
        fields = line.split("#", 1)[0].split(";")
        if len(fields) != 2 or fields[1].strip() not in CATEGORIES:
            continue
        first, _, last = fields[0].strip().partition("..")
        ranges.append((int(first, 16), int(last or first, 16)))
    ranges.sort()
    joined = []
    for first, last in ranges:
        if joined and first <= joined[-1][1] + 1:
            joined[-1] = (joined[-1][0], max(joined[-1][1], last))
        else:
            joined.append((first, last))
    return version.group(1), joined


def header_text(version, ranges):
    rows = "".join(f"    {{0x{first:04X}, 0x{last:04X}}},\n" for first, last in ranges)
    return f"""#pragma once
// Written by base/log_escaped_ranges.py from DerivedGeneralCategory-{version}.txt; do not edit.
// The code points of general categories {", ".join(CATEGORIES)} in Unicode {version}, as sorted
// ranges with neighbours joined: the characters that a log line escapes.
//
//   {{0x061C, 0x061C}}  // ARABIC LETTER MARK, of category Cf
#include <string_view>

namespace larkon {{

inline constexpr std::string_view logEscapedUnicodeVersion = "{version}";

struct CodePointRange {{
  char32_t first;
  char32_t last;
}};

inline constexpr CodePointRange logEscapedRanges[] = {{
{rows}}};

}}  // namespace larkon
"""


def main(argv):
    args = argv[1:]
    data = DATA
    if args[:1] == ["--data"] and len(args) >= 2:
        data, args = args[1], args[2:]
    if args not in ([], ["--check"]):
        print(__doc__)
        return 2
    if not os.path.exists(data):
        print(f"{data} is missing: install Debian's unicode-data package (scripts/setup does)")
        return 1
    fresh = header_text(*read_ranges(data))
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), HEADER)
    if args == ["--check"]:
        try:
            with open(target, encoding="utf-8", newline="") as committed:
                same = committed.read() == fresh
        except OSError:
            same = False
        if not same:
            print(f"{target} differs from one written from {data} (run log_escaped_ranges.py)")
            return 1
        print(f"{HEADER} matches {data}")
        return 0
    with open(target, "w", encoding="utf-8", newline="") as out:
        out.write(fresh)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
