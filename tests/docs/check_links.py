#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md leads somewhere: the file or folder exists, and a
#fragment names a heading of the Markdown file it points into (GitHub's heading ids).

Links are Markdown's [text](target) and ![alt](target), and HTML's src="..." and href="...",
outside fenced code blocks and code spans. Addresses with a scheme (https:, mailto:) are not
followed. Exits 1 with one line per broken link, 0 when there is none.
  python3 tests/docs/check_links.py [ROOT]        (ROOT: the repository, by default this one's)
"""
import pathlib
import re
import sys
import urllib.parse

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
MARKDOWN_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HTML_LINK = re.compile(r"""\b(?:src|href)\s*=\s*["']([^"']*)["']""")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """(line number, line) outside fenced code blocks."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield number, line


def heading_ids(text):
    """The ids GitHub gives the file's headings: the heading's text as shown, lower case, without
    what is neither a letter, a digit, a blank, '-' nor '_', blanks made '-'; a repeated id gets
    -1, -2, ... in order."""
    ids = set()
    seen = {}
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if not match:
            continue
        shown = CODE_SPAN.sub(lambda m: m.group(2), match.group(2))
        shown = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", shown)  # a link shows its text
        shown = re.sub(r"<[^>]+>", "", shown).replace("*", "")
        slug = re.sub(r"[^\w\- ]", "", shown.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        ids.add(slug if count == 0 else f"{slug}-{count}")
    return ids


def links(text):
    """(line number, target) of every link in the prose."""
    for number, line in prose_lines(text):
        line = CODE_SPAN.sub("", line)
        for pattern in (MARKDOWN_LINK, HTML_LINK):
            for match in pattern.finditer(line):
                yield number, match.group(1)


def broken_links(root, page):
    """One finding per link of `page` that leads nowhere."""
    findings = []
    name = page.relative_to(root).as_posix()
    for number, target in links(page.read_text(encoding="utf-8")):
        if not target or SCHEME.match(target):
            continue
        path, _, fragment = (urllib.parse.unquote(part) for part in target.partition("#"))
        destination = (page.parent / path).resolve() if path else page
        if not destination.exists():
            findings.append(f"{name}:{number}: {target}: no such file")
        elif fragment and destination.suffix == ".md" and \
                fragment not in heading_ids(destination.read_text(encoding="utf-8")):
            findings.append(f"{name}:{number}: {target}: no heading #{fragment} there")
    return findings


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]).resolve()
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    findings = [finding for page in pages for finding in broken_links(root, page)]
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
