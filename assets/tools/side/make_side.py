#!/usr/bin/env python3
"""Writes the menu, the settings page, the two information pages and the demo:
their symbols (assets/art/nav/, assets/art/pages/) and their layouts, one per
screen profile (assets/modules/nav-W-H.xml, pages/p2_1-W-H.xml,
pages/p2_2-W-H.xml, pages/p2_4-W-H.xml, demo-W-H.xml).

    python3 assets/tools/side/make_side.py

The layouts are described in the 720x1280 profile's pixels and scaled by the
profile's width factor (2/3 for 480x800, 1.5 for 1080x1920); what sits at the
bottom of the screen is placed from the screen's own height. Symbols are scaled
by transform, texts by size. The demo's constants that its code relies on (the
mascot and tip-box sizes) are per profile, below.

Deterministic: the same description always writes the same files.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
sys.dont_write_bytecode = True  # keep the package folder free of caches

import art_side  # noqa: E402
import texts  # noqa: E402
from artlib import document as svg_document, write  # noqa: E402
from layoutlib import PROFILES, Node, Style, clip, document, label, rect, shape, still, symbol  # noqa: E402

ASSETS = os.path.join(HERE, "..", "..")
# Numbers with four decimals below 10 (two would put a 720-wide bar 2 px past a
# 480-wide screen) and two from 10 up; line breaks in texts as &#10;.
STYLE = Style(4, 2, escape_breaks=True)

GOLD = "#FFD84A"
WHITE = "#FFFFFF"
BODY = "#B8C4E8"
ACCENT = "#23CBF2"
BROWN = "#5B2E00"
NIGHT = "#081233"


def text_height(words, width, size, leading):
    """A generous estimate of a wrapped text's height (CJK: one em per character)."""
    per_line = max(1, int(width // size))
    lines = 0
    for paragraph in words.split("\n"):
        lines += max(1, -(-len(paragraph) // per_line))
    return lines * (size * 1.32 + leading)


def layout_file(root, what):
    """A layout file's text: the root under a comment of `what` and who wrote it."""
    return document(root, what + " Written by assets/tools/side/make_side.py.", STYLE, declaration=False)


# ------------------------------------------------------------------ the menu

def nav(w, h):
    s = w / 720
    root = clip(1)
    btn0 = clip(1, comment="the menu: the set button and the group it folds", name="btn0", x=18 * s, y=18 * s)
    set_btn = clip(1, comment="the set button (the code keeps it at alpha 0.6 at rest)", name="setBtn",
                   children_mouse="0", hand="1")
    set_btn.add(symbol("art/intro/glow.svg", x=40 * s, y=40 * s, scale=0.3 * s, tint=ACCENT, tintamount="0.8",
                       alpha="0.6"),
                symbol("art/nav/set.svg", x=40 * s, y=40 * s, scale=s))
    group = clip(1, comment="the five entries, hidden until the set button opens them", name="subBtns",
                 y=96 * s, alpha="0", visible="0")
    group.add(shape(comment="backing glass").add(rect(-6 * s, -8 * s, 284 * s, 5 * 84 * s + 8 * s, NIGHT, 0.55,
                                                      22 * s)))
    for i, (words, icon) in enumerate(zip(texts.MENU, texts.MENU_ICONS)):
        entry = clip(1, name=f"btn{i}", y=i * 84 * s, children_mouse="0", hand="1")
        entry.add(symbol("art/nav/entry.svg", scale=s),
                  symbol(f"art/nav/icon-{icon}.svg", x=36 * s, y=36 * s, scale=0.9 * s),
                  label(words, 74 * s, 17 * s, 180 * s, 40 * s, 28 * s))
        group.add(entry)
    btn0.add(set_btn, group)
    root.add(btn0)
    return layout_file(root, "The navigation menu: the set button folds the five entries in and out.")


# ------------------------------------------------------------------ the pages

def backdrop(w, h):
    node = clip(1, comment="the page's backdrop over the stopped sky", name="bg", mouse="0", children_mouse="0")
    node.add(shape().add(rect(0, 0, w, h, NIGHT, 0.86)),
             symbol("art/intro/glow.svg", x=w * 0.8, y=h * 0.2, scale=1.4 * w / 720, tint="#3B2C74",
                    tintamount="1", alpha="0.35"),
             symbol("art/intro/glow.svg", x=w * 0.15, y=h * 0.85, scale=1.2 * w / 720, tint="#2A3F86",
                    tintamount="1", alpha="0.35"))
    for i, (fx, fy, sc) in enumerate([(0.12, 0.3, 0.5), (0.85, 0.45, 0.35), (0.7, 0.9, 0.45), (0.3, 0.62, 0.3)]):
        node.add(symbol("art/stars/stars_unit3.svg", x=w * fx, y=h * fy, scale=sc * w / 720, alpha="0.5"))
    return node


def header(s, w, title):
    """The opaque header bar with the title and the back button `btn0`."""
    parts = [
        symbol("art/pages/header.svg", sx=w / 720, sy=s),
        symbol("art/stars/stars_unit.svg", x=w / 2 - 150 * s, y=118 * s, scale=0.9 * s, tint=GOLD,
               tintamount="0.75"),
        symbol("art/stars/stars_unit.svg", x=w / 2 + 150 * s, y=118 * s, scale=0.9 * s, tint=GOLD,
               tintamount="0.75"),
        label(title, 0, 92 * s, w, 56 * s, 40 * s, align="center", bold="1"),
    ]
    back = clip(1, comment="back to the sky", name="btn0", x=64 * s, y=120 * s, children_mouse="0", hand="1")
    back.add(symbol("art/pages/back.svg", scale=s))
    return parts, back


def settings_page(w, h):
    s = w / 720
    all_mc = clip(1, name="allMc")
    parts, back = header(s, w, texts.SETTINGS_TITLE)
    all_mc.add(*parts)
    all_mc.add(back)
    for i, (icon, title, hint) in enumerate(texts.SETTINGS_ROWS):
        row = clip(1, comment=f"row {i + 1}: {title}", name=f"btn{i + 1}", x=50 * s, y=(250 + i * 150) * s)
        switch = clip(2, comment="frame 1 off, frame 2 on", name="btn", autoplay="0", x=530 * s, y=62 * s,
                      children_mouse="0")
        switch.add(symbol("art/pages/switch-off.svg", scale=s, to="1"),
                   symbol("art/pages/switch-on.svg", scale=s, from_="2"))
        row.add(symbol("art/pages/row.svg", scale=s, mouse="0"),
                symbol(f"art/pages/icon-{icon}.svg", x=70 * s, y=62 * s, scale=1.1 * s, mouse="0"),
                label(title, 130 * s, 24 * s, 330 * s, 42 * s, 30 * s),
                label(hint, 130 * s, 70 * s, 340 * s, 32 * s, 22 * s, color=BODY),
                switch)
        all_mc.add(row)
    all_mc.add(label(texts.SETTINGS_NOTE, 0, 880 * s, w, 34 * s, 22 * s, color=BODY, align="center"))
    mascot = still(comment="the mascot, waving", x=w / 2, y=1040 * s, scale=0.62 * s)
    mascot.add(symbol("art/mascot/look1-wave.svg"))
    all_mc.add(mascot)
    return page_file(w, h, all_mc, "The settings page: four switches and the back button.")


def rules_page(w, h):
    s = w / 720
    all_mc = clip(1, name="allMc")
    top, foot = 200 * s, h - 150 * s
    body_w, size, leading = 600 * s, 27 * s, 10 * s
    words_h = text_height(texts.RULES, body_w, size, leading)
    txt_h = words_h + 160 * s
    masker = shape(comment="the window the text is seen through (only its height matters to the code)",
                   name="masker", x=40 * s, y=top, mouse="0")
    masker.add(rect(0, 0, 640 * s, foot - top, "#0E1B4D", 0.55, 24 * s))
    txt = clip(1, comment="the text, taller than the window; dragged up and down", name="txt", x=40 * s, y=top,
               children_mouse="0")
    txt.add(shape().add(rect(0, 0, 640 * s, txt_h, "#0E1B4D", 0.01)),
            label(texts.RULES, 20 * s, 24 * s, body_w, words_h, size, multiline="1", leading=leading),
            symbol("art/stars/stars_unit.svg", x=320 * s, y=txt_h - 60 * s, scale=1.2 * s, tint=GOLD,
                   tintamount="0.75"),
            label("— 祝你摘星愉快 —", 0, txt_h - 40 * s, 640 * s, 36 * s, 22 * s, color=BODY, align="center"))
    parts, back = header(s, w, texts.RULES_TITLE)
    footer = [symbol("art/pages/footer.svg", y=foot, sx=w / 720, sy=(h - foot) / 160, mouse="0"),
              label(texts.RULES_HINT, 0, foot + 50 * s, w, 34 * s, 22 * s, color=BODY, align="center")]
    all_mc.add(masker, txt, *parts, *footer, back)
    return page_file(w, h, all_mc, "The scrolling information page: how to play and the prize rules.")


def about_page(w, h):
    s = w / 720
    all_mc = clip(1, name="allMc")
    parts, back = header(s, w, texts.ABOUT_TITLE)
    all_mc.add(*parts)
    y = 230 * s
    size, leading = 25 * s, 8 * s
    for title, words in texts.ABOUT:
        words_h = text_height(words, 580 * s, size, leading)
        card_h = words_h + 100 * s
        card = still(comment=title, x=40 * s, y=y)
        card.add(symbol("art/pages/card.svg", sx=s, sy=card_h / 400),
                 symbol("art/stars/stars_unit.svg", x=40 * s, y=42 * s, scale=0.8 * s, tint=GOLD,
                        tintamount="0.75"),
                 label(title, 66 * s, 22 * s, 500 * s, 40 * s, 30 * s, color=GOLD, bold="1"),
                 label(words, 30 * s, 76 * s, 580 * s, words_h, size, multiline="1", leading=leading))
        all_mc.add(card)
        y += card_h + 24 * s
    all_mc.add(back)
    return page_file(w, h, all_mc, "The static information page: what the app is, what it sends and keeps.")


def page_file(w, h, all_mc, what):
    """A page's layout file: the backdrop, then the page's content `allMc`."""
    return layout_file(clip(1).add(backdrop(w, h), all_mc), what)


# ------------------------------------------------------------------ the demo

# What the demo's code relies on, per profile: the shake mascot and the tip
# boxes are drawn from their top-left corner, at these sizes (the code moves
# them by offsets that fit them).
DEMO_SIZES = {
    720: {"mascot": 168, "tip": (300, 185), "tip_text": 26},
    480: {"mascot": 112, "tip": (160, 100), "tip_text": 15},
    1080: {"mascot": 250, "tip": (390, 250), "tip_text": 34},
}
FRAMES = 826
# The stop frames of the 480x800 and 1080x1920 timelines; 720x1280 is 3 shorter.
STOPS = {"A": 333, "B": 363, "C": 382, "D": 428, "E": 498, "F": 548, "G": 581, "H": 634, "I": 826}


def fade(node, start, end, fade_in=8, fade_out=8, alpha=1.0):
    """Shows `node` from `start` to `end`, fading in and out."""
    node.attrs["from_"] = str(start)
    node.attrs["to"] = str(end)
    node.key(start, alpha=0)
    node.key(start + fade_in, alpha=alpha)
    if end < FRAMES:
        node.key(end - fade_out, alpha=alpha)
        node.key(end, alpha=0)
    return node


def caption(words, y, size, w, s, start, end, color=WHITE, rise=True, **attrs):
    node = label(words, 0, y, w, size * 3.2, size, color=color, align="center", multiline="1", bold="1", **attrs)
    fade(node, start, end)
    if rise:
        node.key(start, y=y + 30 * s, ease="backOut")
        node.key(start + 14, y=y)
    return node


def tip_box(name, w_box, h_box, size, s):
    box = clip(1, comment="a tip box, drawn from its top-left corner", name=name, x=10000, children_mouse="0")
    box.add(symbol("art/ui/panel.svg", x=w_box / 2, y=h_box / 2, sx=w_box / 600, sy=h_box / 380),
            label(texts.DEMO["shake_tip"], 8 * s, h_box * 0.22, w_box - 16 * s, h_box * 0.7, size,
                  align="center", multiline="1", name="txt"))
    return box


def demo_button(name, words, x, y, s, start, end):
    btn = clip(1, name=name, x=x, y=y, children_mouse="0", hand="1")
    btn.add(symbol("art/ui/button.svg", scale=s), label(words, -130 * s, -20 * s, 260 * s, 40 * s, 30 * s,
                                                       color=BROWN, align="center", bold="1"))
    fade(btn, start, end)
    btn.key(start, scale=0.6, ease="backOut")
    btn.key(start + 12, scale=1)
    return btn


def demo(w, h):
    s = w / 720
    sizes = DEMO_SIZES[w]
    m = sizes["mascot"]
    D = texts.DEMO
    root = clip(FRAMES)

    # Tap surface, moved to (0, 0) by the code at the first step.
    root.add(shape(comment="tap surface (the code moves it to 0, 0)", name="top_btn", x=10000)
             .add(rect(0, 0, w, h, "#000000", 0.01)))

    # Opening: the title and the waving mascot.
    root.add(caption(D["title"], 300 * s, 48 * s, w, s, 10, 150, color=GOLD))
    host = still(comment="the welcoming mascot", x=w / 2, y=620 * s, scale=0.9 * s)
    host.add(symbol("art/intro/glow.svg", tint=GOLD, tintamount="0.6", alpha="0.45"),
             symbol("art/mascot/look1-wave.svg"))
    fade(host, 20, 170)
    host.key(20, y=700 * s, ease="backOut")
    host.key(40, y=620 * s)
    root.add(host)
    root.add(caption(D["welcome"], 820 * s, 32 * s, w, s, 50, 170))

    # Method one: tap. The hint waits with a pulsing ripple until the tap.
    root.add(caption(D["tap_how"], 240 * s, 42 * s, w, s, 180, STOPS["B"] + 8, color=GOLD))
    root.add(caption(D["tap_do"], 310 * s, 30 * s, w, s, 200, STOPS["A"] + 4))
    ripple = clip(30, comment="a tap hint pulsing in the middle of the sky", x=w / 2, y=h * 0.55,
                  mouse="0", children_mouse="0")
    rings = symbol("art/intro/tap-ripple.svg", scale=0.6 * s)
    rings.key(1, scale=0.3 * s, alpha=1, ease="quadOut")
    rings.key(30, scale=0.9 * s, alpha=0)
    finger = symbol("art/intro/finger.svg", x=10 * s, y=10 * s, scale=0.7 * s)
    finger.key(1, y=40 * s, ease="quadOut")
    finger.key(12, y=10 * s, ease="quadIn")
    finger.key(30, y=40 * s)
    ripple.add(rings, finger)
    fade(ripple, 220, STOPS["A"] + 2, fade_out=2)
    root.add(ripple)

    # The tap mascot: placed at the tap point by the code and played from frame 1.
    tap_mascot = clip(48, comment="the tap mascot (the code places it at the tap point)", name="thisxingzi",
                      autoplay="0", x=10000, mouse="0", children_mouse="0")
    spark = symbol("art/intro/tap-ripple.svg", scale=0.4 * s)
    spark.key(1, scale=0.2 * s, alpha=1, ease="quadOut")
    spark.key(14, scale=0.8 * s, alpha=0)
    body = symbol("art/mascot/look2.svg", x=60 * s, y=90 * s, scale=0.6 * s)
    body.key(1, scale=0.1 * s, ease="backOut")
    body.key(10, scale=0.6 * s)
    body.key(24, y=80 * s, ease="sineInOut")
    body.key(36, y=92 * s, ease="sineInOut")
    body.key(48, y=90 * s)
    tap_mascot.add(spark, body)
    root.add(tap_mascot)
    root.add(caption(D["tap_got"], 240 * s, 34 * s, w, s, STOPS["B"] + 2, STOPS["C"] - 4, color=GOLD))

    # Method two: shake.
    # The code keeps the tip boxes clear of `headingC` and the resting mascot
    # clear of `headingD` and `hintD`.
    root.add(caption(D["shake_how"], 160 * s, 42 * s, w, s, STOPS["C"] - 14, STOPS["C"] + 26, color=GOLD,
                     name="headingC"))
    root.add(caption(D["shake_got"], 200 * s, 34 * s, w, s, STOPS["C"] + 4, STOPS["D"] + 6, color=GOLD,
                     rise=False, name="headingD"))
    root.add(caption(D["go_on"], h * 0.62, 30 * s, w, s, STOPS["D"] - 16, STOPS["D"] + 6, name="hintD"))

    # The flying star.
    root.add(symbol("art/stars/stars_unit.svg", comment="the flying star (moved by the code)", name="thisStar",
                    x=10000, scale=1.8 * s, tint=GOLD, tintamount="0.8", mouse="0"))

    # The shake mascot, drawn from its top-left corner: frame 1 rests, 2-24
    # bounce with squash and stretch. The code bounces its box off the screen
    # edges, so everything stays inside one m x m square that never changes:
    # a clear square gives the box, the star squashes inside it.
    shake = clip(24, comment=f"the shake mascot, a {m} px box from its top-left corner; gone after step D",
                 name="thisxingzi2", autoplay="0", x=10000, children_mouse="0", to=str(STOPS["D"] + 4))
    k = m * 0.9 / 280
    spin = symbol("art/mascot/look1-happy.svg", x=m / 2, y=m / 2, scale=k)
    spin.key(1, sx=k, sy=k)
    spin.key(2, sx=k, sy=k, ease="quadOut")
    spin.key(7, sx=k * 1.1, sy=k * 0.88, ease="quadInOut")
    spin.key(13, sx=k * 0.9, sy=k * 1.1, ease="quadInOut")
    spin.key(19, sx=k * 1.08, sy=k * 0.9, ease="quadOut")
    spin.key(24, sx=k, sy=k)
    lines = symbol("art/intro/shake-lines.svg", x=m / 2, y=m / 2, scale=m / 480, alpha="0")
    lines.key(1, alpha=0)
    lines.key(2, alpha=0.9)
    shake.add(shape(comment="the box").add(rect(0, 0, m, m, "#000000", 0)), lines, spin)
    root.add(shake)
    w_box, h_box = sizes["tip"]
    root.add(tip_box("tishikuan1", w_box, h_box, sizes["tip_text"], s),
             tip_box("tishikuan2", w_box, h_box, sizes["tip_text"], s))

    # The closing steps: one panel of words and one button each.
    steps = [("E", D["surprise"], "zaidaoxingxing1", D["next"], STOPS["D"] + 8),
             ("F", D["basket"], "zaidaoxingxing2", D["ok"], STOPS["E"] + 6),
             ("G", D["full"], "zaidaoxingxing2_2", D["next"], STOPS["F"] + 6),
             ("H", D["prize"], "zaidaoxingxing3", D["start"], STOPS["G"] + 6)]
    art = ["art/intro/gift.svg", "art/intro/basket.svg", "art/intro/basket.svg", "art/intro/card.svg"]
    for (step, words, button, words_btn, start), picture in zip(steps, art):
        end = STOPS[step] + 10
        card = still(comment=f"step {step}", x=w / 2, y=520 * s, scale=0.9 * s)
        card.add(symbol("art/intro/glow.svg", tint=GOLD, tintamount="0.5", alpha="0.4"), symbol(picture))
        fade(card, start, end)
        card.key(start, scale=0.5 * s, ease="backOut")
        card.key(start + 14, scale=0.9 * s)
        root.add(card)
        root.add(caption(words, 780 * s, 32 * s, w, s, start + 4, end))
        root.add(demo_button(button, words_btn, w / 2, 1010 * s, s, start + 16, end))

    # The end: the mascot, happy, and off to the sky.
    bye = still(comment="goodbye", x=w / 2, y=560 * s, scale=0.9 * s)
    bye.add(symbol("art/intro/glow.svg", tint=GOLD, tintamount="0.6", alpha="0.5"),
            symbol("art/mascot/look1-happy.svg"))
    fade(bye, STOPS["H"] + 6, FRAMES - 2, fade_out=30)
    bye.key(STOPS["H"] + 6, scale=0.4 * s, ease="backOut")
    bye.key(STOPS["H"] + 24, scale=0.9 * s, ease="quadIn")
    bye.key(FRAMES - 31, scale=0.9 * s, y=560 * s, ease="quadIn")
    bye.key(FRAMES - 2, scale=0.3 * s, y=80 * s)
    root.add(bye)
    root.add(caption(D["ready"], 820 * s, 36 * s, w, s, STOPS["H"] + 14, FRAMES - 20, color=GOLD))
    return root


def demo_document(w, h):
    root = demo(w, h)
    if w == 720:
        # The 720x1280 timeline is three frames shorter: its opening is.
        def shift(frame):
            return frame if frame < 10 else frame - 3

        def walk(node):
            node.shifted(shift)
            for child in node.children:
                if isinstance(child, Node) and child.tag in ("clip", "symbol", "text", "shape") \
                        and node is root:
                    walk_child(child)

        def walk_child(node):
            node.shifted(shift)

        for child in root.children:
            walk_child(child)
        root.attrs["frames"] = str(FRAMES - 3)
    return layout_file(root, "The demo walkthrough: nine scripted stops, a tap pick and a shake pick.")


def main():
    for folder, name, view_box, defs, body in art_side.outputs():
        write(os.path.join(ASSETS, "art", folder, name), svg_document(view_box, defs, body))
    for _number, suffix, w, h in PROFILES:
        write(os.path.join(ASSETS, "modules", f"nav{suffix}.xml"), nav(w, h))
        write(os.path.join(ASSETS, "modules", "pages", f"p2_1{suffix}.xml"), settings_page(w, h))
        write(os.path.join(ASSETS, "modules", "pages", f"p2_4{suffix}.xml"), rules_page(w, h))
        write(os.path.join(ASSETS, "modules", "pages", f"p2_2{suffix}.xml"), about_page(w, h))
        write(os.path.join(ASSETS, "modules", f"demo{suffix}.xml"), demo_document(w, h))


if __name__ == "__main__":
    main()
