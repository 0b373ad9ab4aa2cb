#!/usr/bin/env python3
"""The link check against a small repository of its own: the links it must accept and the ones it
must report."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_links  # noqa: E402

TOPIC = """# A topic

## The `scripts/run` demo
## Apps & features (Windows)
## Notes
## Notes
```
## Not a heading: inside a fence
```
"""

# (name, link as written in README.md, reported)
CASES = [
    ("file", "[t](docs/topic.md)", False),
    ("missing file", "[t](docs/gone.md)", True),
    ("folder", "[t](docs/)", False),
    ("image", '<img src="docs/topic.md" alt="">', False),
    ("missing image", '<img src="docs/gone.png" alt="">', True),
    ("heading with a code span", "[t](docs/topic.md#the-scriptsrun-demo)", False),
    ("heading with punctuation", "[t](docs/topic.md#apps--features-windows)", False),
    ("repeated heading", "[t](docs/topic.md#notes-1)", False),
    ("heading repeated once only", "[t](docs/topic.md#notes-2)", True),
    ("heading in a fence", "[t](docs/topic.md#not-a-heading-inside-a-fence)", True),
    ("no such heading", "[t](docs/topic.md#elsewhere)", True),
    ("own heading", "[t](#readme)", False),
    ("own missing heading", "[t](#gone)", True),
    ("address with a scheme", "[t](https://example.invalid/gone#x)", False),
    ("link in a code span", "`[t](docs/gone.md)`", False),
]


class CheckLinks(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "docs").mkdir()
            (root / "docs" / "topic.md").write_text(TOPIC, encoding="utf-8")
            for name, link, reported in CASES:
                with self.subTest(name):
                    (root / "README.md").write_text(f"# Readme\n\nSee {link}.\n", encoding="utf-8")
                    findings = check_links.broken_links(root, root / "README.md")
                    self.assertEqual(bool(findings), reported, findings)

    def test_links_in_docs_are_checked_relative_to_their_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "docs").mkdir()
            page = root / "docs" / "topic.md"
            page.write_text("# T\n\n[up](../README.md#readme) [here](README.md)\n", encoding="utf-8")
            (root / "README.md").write_text("# Readme\n", encoding="utf-8")
            self.assertEqual(check_links.broken_links(root, page),
                             ["docs/topic.md:3: README.md: no such file"])


if __name__ == "__main__":
    unittest.main()
