#!/usr/bin/env python3
"""Makes the cache tree of the purge benchmarks: FOLDERS folders under ROOT holding FILES files
in all, 256 bytes each. Whatever is at ROOT is removed first.

usage: make_cache_tree.py ROOT [FOLDERS [FILES]]   (default 2000 folders, 20000 files)
"""
import os
import shutil
import sys


def main():
    root = sys.argv[1]
    folders = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    shutil.rmtree(root, ignore_errors=True)
    content = bytes(range(256))
    for folder in range(folders):
        path = os.path.join(root, "%04x" % folder)
        os.makedirs(path)
        # Spread the files evenly; the first folders take the remainder.
        count = files // folders + (1 if folder < files % folders else 0)
        for number in range(count):
            with open(os.path.join(path, "f_%06x" % (folder * 1000 + number)), "wb") as out:
                out.write(content)


if __name__ == "__main__":
    main()
