"""Symbols of the menu, the settings page and the information pages, in
720-profile pixels (the layouts scale them per profile).

Same scheme as the rest of the interface: navy glass with a cyan edge, warm
gold for what is on or selected, white line icons.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from artlib import (ACCENT, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW, NAVY_GLASS,  # noqa: E402
                    circle, linear, path, radial, rect, star_path)

WHITE = "#FFFFFF"
ICON = {"fill": "none", "stroke": WHITE, "stroke_width": 4.5, "stroke_linecap": "round",
        "stroke_linejoin": "round"}


def glass_circle(r, bright=False):
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#22408F", 0.95), (1, NAVY_GLASS, 0.95)]),
            linear("hi", 0, 0, 0, 1, [(0, WHITE, 0.55), (0.5, WHITE, 0)])]
    body = [circle(0, 0, r, fill="url(#fill)", stroke=ACCENT, stroke_width=2.5,
                   stroke_opacity=0.95 if bright else 0.7),
            circle(0, 0, r - 3, fill="none", stroke="url(#hi)", stroke_width=1)]
    return defs, body


def set_button():
    """The menu's set button: a glass disc with a golden star and three lines."""
    defs, body = glass_circle(38)
    defs.append(linear("gold", 0, 0, 0, 1, [(0, GOLD_HIGHLIGHT), (0.5, GOLD), (1, GOLD_SHADOW)]))
    body += [
        path(star_path(15, 7, tip=0.2, notch=0.2, cx=0, cy=-8), fill="url(#gold)", stroke=GOLD_LINE,
             stroke_width=1.5),
        path("M-16 14H16M-11 22H11", **ICON),
    ]
    return "-40 -40 80 80", defs, body


def entry():
    """One menu entry: a glass pill 260x72 whose left end holds the icon disc."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#1C3478", 0.94), (1, NAVY_GLASS, 0.94)]),
            linear("shine", 0, 0, 0, 1, [(0, WHITE, 0.16), (1, WHITE, 0)]),
            radial("disc", 0, 0, 26, [(0, "#2E5BB8"), (1, "#16306E")])]
    body = [
        rect(1, 1, 258, 70, 35, fill="url(#fill)", stroke=ACCENT, stroke_width=2, stroke_opacity=0.6),
        rect(8, 4, 244, 30, 15, fill="url(#shine)"),
        circle(36, 36, 26, fill="url(#disc)", stroke=ACCENT, stroke_width=1.5, stroke_opacity=0.5),
    ]
    return "0 0 260 72", defs, body


def icon(kind):
    """White line icons, 44 px, centred."""
    if kind == "settings":  # a cog
        teeth = []
        import math
        for i in range(8):
            a = math.radians(i * 45)
            teeth.append(path(f"M{13 * math.cos(a):.1f} {13 * math.sin(a):.1f}"
                              f"L{19 * math.cos(a):.1f} {19 * math.sin(a):.1f}", **ICON))
        body = teeth + [circle(0, 0, 12, **ICON), circle(0, 0, 4.5, fill=WHITE)]
    elif kind == "intro":  # an open book
        body = [path("M0 -10Q-10 -16 -20 -13V13Q-10 10 0 16Q10 10 20 13V-13Q10 -16 0 -10Z", **ICON),
                path("M0 -10V16", **ICON)]
    elif kind == "demo":  # a play triangle in a ring
        body = [circle(0, 0, 18, **ICON), path("M-5 -9L10 0L-5 9Z", fill=WHITE, stroke=WHITE,
                                                stroke_width=3, stroke_linejoin="round")]
    elif kind == "rules":  # a scroll with lines
        body = [path("M-14 -18H12Q18 -18 18 -12V18H-12Q-18 18 -18 12V-12Q-18 -18 -14 -18Z", **ICON),
                path("M-9 -7H9M-9 1H9M-9 9H3", **ICON)]
    elif kind == "about":  # a shield with a star
        body = [path("M0 -20L17 -13V0Q17 13 0 21Q-17 13 -17 0V-13Z", **ICON),
                path(star_path(8, 3.6, tip=0.15, notch=0.15, cy=0), fill=GOLD)]
    elif kind == "shake":  # a phone with motion arcs
        body = [rect(-9, -17, 18, 34, 4, **ICON), path("M-17 -8Q-21 0 -17 8M17 -8Q21 0 17 8", **ICON)]
    elif kind == "sound":  # a speaker with waves
        body = [path("M-16 -6H-9L0 -14V14L-9 6H-16Z", **ICON), path("M6 -7Q10 0 6 7M11 -13Q18 0 11 13", **ICON)]
    elif kind == "vibrate":  # a phone with zigzags
        body = [rect(-8, -15, 16, 30, 4, **ICON),
                path("M-15 -9L-19 -5L-15 -1L-19 3L-15 7M15 -9L19 -5L15 -1L19 3L15 7", **ICON)]
    elif kind == "sensitive":  # a gauge with a needle
        body = [path("M-18 8A18 18 0 1 1 18 8", **ICON), path("M0 4L9 -9", **ICON), circle(0, 4, 3.5, fill=WHITE)]
    else:
        raise ValueError(kind)
    return "-24 -24 48 48", [], body


def back():
    """The back button: a glass disc with a chevron pointing left."""
    defs, body = glass_circle(34, bright=True)
    body.append(path("M6 -13L-7 0L6 13", fill="none", stroke=WHITE, stroke_width=5.5,
                     stroke_linecap="round", stroke_linejoin="round"))
    return "-36 -36 72 72", defs, body


def row():
    """A settings row: a glass card 620x124."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#18306F", 0.9), (1, NAVY_GLASS, 0.9)]),
            linear("shine", 0, 0, 0, 1, [(0, WHITE, 0.1), (1, WHITE, 0)])]
    body = [rect(1, 1, 618, 122, 24, fill="url(#fill)", stroke=ACCENT, stroke_width=2, stroke_opacity=0.45),
            rect(10, 4, 600, 44, 20, fill="url(#shine)"),
            circle(70, 62, 36, fill="#223F8A", fill_opacity=0.9)]
    return "0 0 620 124", defs, body


def switch(on):
    """A toggle 104x56, centred: grey track with the knob left, or cyan with a golden knob right."""
    if on:
        defs = [linear("track", 0, 0, 0, 1, [(0, "#5FE0FF"), (1, "#1596C2")]),
                linear("knob", 0, 0, 0, 1, [(0, GOLD_HIGHLIGHT), (0.5, GOLD), (1, GOLD_SHADOW)]),
                radial("glow", 24, 0, 40, [(0, ACCENT, 0.5), (1, ACCENT, 0)])]
        body = [circle(24, 0, 40, fill="url(#glow)"),
                rect(-50, -26, 100, 52, 26, fill="url(#track)", stroke="#9DEBFF", stroke_width=1.5),
                circle(24, 0, 21, fill="url(#knob)", stroke=GOLD_LINE, stroke_width=1.5),
                circle(18, -7, 6, fill=WHITE, fill_opacity=0.6)]
    else:
        defs = [linear("track", 0, 0, 0, 1, [(0, "#2A3766"), (1, "#3B4A7E")]),
                linear("knob", 0, 0, 0, 1, [(0, "#F2F4FA"), (1, "#B9C1D9")])]
        body = [rect(-50, -26, 100, 52, 26, fill="url(#track)", stroke="#6C7BAA", stroke_width=1.5),
                circle(-24, 0, 21, fill="url(#knob)", stroke="#8E98B8", stroke_width=1.5)]
    return "-56 -44 112 88", defs, body


def header():
    """The pages' header bar, 720x200: opaque night navy with a cyan line along its foot."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#070F2E"), (1, "#0B1A48")]),
            linear("line", 0, 0, 1, 0, [(0, ACCENT, 0), (0.5, ACCENT, 0.9), (1, ACCENT, 0)])]
    body = [rect(0, 0, 720, 200, fill="url(#fill)"), rect(0, 198, 720, 2, fill="url(#line)")]
    return "0 0 720 200", defs, body


def footer():
    """The scrolling page's footer bar, 720x160, opaque, with a cyan line along its top."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#0B1A48"), (1, "#070F2E")]),
            linear("line", 0, 0, 1, 0, [(0, ACCENT, 0), (0.5, ACCENT, 0.9), (1, ACCENT, 0)])]
    body = [rect(0, 0, 720, 160, fill="url(#fill)"), rect(0, 0, 720, 2, fill="url(#line)")]
    return "0 0 720 160", defs, body


def card():
    """A content card of the information pages, 640x400 (scaled to size)."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#16306E", 0.9), (1, NAVY_GLASS, 0.9)]),
            linear("shine", 0, 0, 0, 1, [(0, WHITE, 0.1), (1, WHITE, 0)])]
    body = [rect(1, 1, 638, 398, 24, fill="url(#fill)", stroke=ACCENT, stroke_width=2, stroke_opacity=0.5),
            rect(10, 4, 620, 70, 20, fill="url(#shine)")]
    return "0 0 640 400", defs, body


def outputs():
    """(folder, file name, viewBox, defs, body) for each symbol."""
    out = [("nav", "set.svg") + set_button(), ("nav", "entry.svg") + entry()]
    for kind in ("settings", "intro", "demo", "rules", "about"):
        out.append(("nav", f"icon-{kind}.svg") + icon(kind))
    for kind in ("shake", "sound", "vibrate", "sensitive"):
        out.append(("pages", f"icon-{kind}.svg") + icon(kind))
    out += [("pages", "back.svg") + back(), ("pages", "row.svg") + row(),
            ("pages", "switch-off.svg") + switch(False), ("pages", "switch-on.svg") + switch(True),
            ("pages", "header.svg") + header(), ("pages", "footer.svg") + footer(),
            ("pages", "card.svg") + card()]
    return out
