#!/usr/bin/env python3
"""Writes every run-time SVG symbol under assets/art/ from the drawing code here.

Deterministic: the same code always writes the same files. Run from anywhere:
    python3 assets/tools/make-art.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the package folder free of caches

import art_intro  # noqa: E402
import art_main  # noqa: E402
import art_mascot  # noqa: E402
import art_stars  # noqa: E402
import art_ui  # noqa: E402
from artlib import document, write  # noqa: E402

ART = os.path.join(HERE, "..", "art")


def main():
    for folder, module in (("stars", art_stars), ("ui", art_ui), ("intro", art_intro),
                           ("main", art_main)):
        for name, view_box, defs, body in module.outputs():
            write(os.path.join(ART, folder, name), document(view_box, defs, body))
    for name, defs, body in art_mascot.outputs():
        write(os.path.join(ART, "mascot", name), document(art_mascot.VIEW_BOX, defs, body))
    for name, view_box, defs, body in art_mascot.part_outputs():
        write(os.path.join(ART, "mascot", name), document(view_box, defs, body))


if __name__ == "__main__":
    main()
