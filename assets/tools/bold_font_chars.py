"""Prints the characters the bold face must hold (see make-bold-font.sh), sorted,
so a run on the same sources writes the same font.

Run from assets/: python3 tools/bold_font_chars.py
"""

import glob
import html
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(ROOT)
# The app's screens: their string literals are texts the user may see.
SOURCE_DIRS = ["host", "ui", "update", "background", "side-pages", "main"]


def layout_texts():
    files = glob.glob(os.path.join(ROOT, "modules", "**", "*.xml"), recursive=True)
    files += glob.glob(os.path.join(ROOT, "library", "**", "*.xml"), recursive=True)
    for path in sorted(files):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r"<text\b[^>]*>(.*?)</text>", text, re.S):
            yield html.unescape(m.group(1))


def source_texts():
    for d in SOURCE_DIRS:
        for path in sorted(glob.glob(os.path.join(REPO, d, "*.cpp")) + glob.glob(os.path.join(REPO, d, "*.h"))):
            with open(path, encoding="utf-8") as f:
                for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', f.read()):
                    yield "".join(c for c in m.group(1) if ord(c) > 0x7F)


def main():
    chars = {chr(c) for c in range(0x21, 0x7F)}
    chars |= {chr(c) for c in range(0x3001, 0x3020)}  # CJK punctuation
    chars |= {chr(c) for c in range(0xFF01, 0xFF5F)}  # full-width forms
    chars |= set("…—–·“”‘’")
    for text in list(layout_texts()) + list(source_texts()):
        chars |= {c for c in text if ord(c) > 0x20 and c != "\u3000" and not (0x7F <= ord(c) <= 0xA0)}
    print("".join(sorted(chars)))


if __name__ == "__main__":
    main()
