#!/usr/bin/env python3
"""Writes the basket's detail views and claim form, one per screen profile:

    python3 assets/tools/main/make_basket.py

    library/main/Detailed0<n>.xml    the prize detail view, drawn around its origin
    library/main/Detailed1<n>.xml    the content detail view, drawn around its origin
    library/main/Importation<n>.xml  the claim form, in stage coordinates

n = 0, 1, 2 for the profiles -720-1280, -480-800, -1080-1920. The views cover
the whole screen: a dimmed backdrop, a window (`masker`) through which the
text and picture (`infoMc`) scroll, and opaque header and footer bands drawn
over the content so that what scrolls out of the window is hidden. The pieces
(symbols, buttons, text sizes) are the star-picking screen's, from
make_main.py. Deterministic: the same description always writes the same files.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the package folder free of caches

from layoutlib import PROFILES, Node, Scale, document, write  # noqa: E402
from make_main import (ACCENT, BODY, GOLD, SECONDARY, SMALL, TITLE, WHITE, button, clip,  # noqa: E402
                       sym, text)

LIBRARY = os.path.join(HERE, "..", "..", "library", "main")

NIGHT = "#0E1B4D"        # the bands' colour: the deep night of the sky's top
NIGHT_EDGE = "#23CBF2"   # the thin accent line where a band meets the window
FIELD = "#16265E"        # an input field's box
HINT = "#CACBCD"         # the hints' first form
HEADER, FOOTER = 150, 170  # band heights in 720 pixels
# The address hint's first form per profile: its size is fixed, not scaled.
ADDRESS_HINT_SIZE = {0: 28, 1: 18, 2: 42}


def band(k, top, height, comment):
    """An opaque band across the screen, with an accent line on its inner edge."""
    shape = Node("shape", comment=comment, mouse="0")
    shape.add(Node("rect", x=-k.w / 2, y=top, w=k.w, h=height, color=NIGHT))
    return shape


def detail_view(k, title, with_claim):
    """A detail view around the stage centre: full width, full height."""
    half_w, half_h = k.w / 2, k.h / 2
    top = -half_h + HEADER * k.s
    bottom = half_h - FOOTER * k.s
    root = clip(1)
    backdrop = Node("shape", comment="bg: dims the sky behind the view; takes taps and does nothing", name="bg")
    backdrop.add(Node("rect", x=-half_w, y=-half_h, w=k.w, h=k.h, color="#050B24", alpha="0.92"))
    window = Node("shape", comment="masker: the window the content scrolls in", name="masker", y=top, mouse="0")
    window.add(Node("rect", x=-half_w, y=0, w=k.w, h=bottom - top, color="#000000", alpha="0.01"))
    info = Node("clip", comment="infoMc: the scrolling content, picture above text", name="infoMc", frames="1", y=top)
    info.add(Node("clip", comment="picContainer: the picture, scaled to the screen width", name="picContainer",
                  frames="1"),
             text(k, -300, 24, 600, 40, BODY, "", WHITE, name="txt0", align="left", multiline="1",
                  autosize="1", leading=10, mouse="0"))
    root.add(backdrop, window, info)
    # The bands go over the content: what scrolls out of the window disappears under them.
    root.add(band(k, -half_h, top + half_h, "the header band"),
             Node("shape", mouse="0").add(Node("rect", x=-half_w, y=top - 3 * k.s, w=k.w, h=3 * k.s,
                                                color=NIGHT_EDGE, alpha="0.6")),
             text(k, -300, -half_h / k.s + 50, 600, 56, TITLE, title, GOLD, name="title", bold="1"),
             band(k, bottom, half_h - bottom, "the footer band"),
             Node("shape", mouse="0").add(Node("rect", x=-half_w, y=bottom, w=k.w, h=3 * k.s,
                                                color=NIGHT_EDGE, alpha="0.6")))
    bar = Node("clip", comment="bar: a scroll bar; the view keeps it hidden", name="bar", frames="1",
               x=(half_w - 12 * k.s), y=top, mouse="0")
    bar.add(Node("shape").add(Node("rect", x=0, y=0, w=6 * k.s, h=120 * k.s, radius=3 * k.s, color=ACCENT,
                                   alpha="0.6")))
    root.add(bar)
    footer_y = (bottom + half_h) / 2 / k.s
    if with_claim:
        root.add(button(k, "btn0", -150, footer_y, "丢弃"), button(k, "btn1", 150, footer_y, "领取奖品"))
    else:
        root.add(button(k, "btn0", 0, footer_y, "丢弃"))
    return root


def form_row(k, number, y, label, hint, restrict=None, hint_size=None):
    """One row of the form at y (720 pixels from the body's top): label, box and field `t`."""
    row = Node("clip", name=f"m{number}", frames="1", y=y * k.s)
    row.add(text(k, 60, 0, 600, 34, SMALL, label, SECONDARY, align="left", mouse="0"),
            Node("shape", mouse="0").add(Node("rect", x=60 * k.s, y=40 * k.s, w=600 * k.s, h=68 * k.s,
                                              radius=14 * k.s, color=FIELD),
                                         Node("rect", x=60 * k.s, y=104 * k.s, w=600 * k.s, h=3 * k.s,
                                              color=ACCENT, alpha="0.5")))
    attrs = {"type": "input", "align": "left", "spacing": 0}
    if restrict:
        attrs["restrict"] = restrict
    field = text(k, 80, 54, 560, 44, BODY, hint, HINT, name="t", **attrs)
    if hint_size is not None:
        field.attrs["size"] = hint_size
    row.add(field)
    return row


def claim_form(k, number):
    """The claim form in stage coordinates, as wide as the screen."""
    root = clip(1)
    root.add(Node("shape", comment="the form's ground, opaque", name="ground")
             .add(Node("rect", x=0, y=0, w=k.w, h=k.h, color="#0A1540")))
    body = Node("clip", comment="allMc: the body, dragged between y -550 and 0", name="allMc", frames="1")
    body.add(Node("shape", comment="takes the drags between the rows", mouse="1")
             .add(Node("rect", x=0, y=0, w=k.w, h=(k.h / k.s + 560) * k.s, color="#000000", alpha="0.01")))
    rows = (("收货人姓名", None), ("手机号码", "0-9\\-"), ("电子邮箱", None), ("邮政编码", "0-9"),
            ("收货地址", None))
    hints = ("收货人姓名", "手机号码", "电子邮箱", "邮政编码", "省、市、区、街道详细地址")
    y = 200
    for i, (label, restrict) in enumerate(rows):
        size = ADDRESS_HINT_SIZE[number] if i == 4 else None
        body.add(form_row(k, i, y, label, hints[i], restrict, size))
        y += 140
    message = Node("clip", name="m5", frames="1", y=y * k.s)
    message.add(text(k, 60, 0, 600, 40, BODY, "", "#FF8A7A", name="t", mouse="0"))
    body.add(message, button(k, "btn1", 360, y + 110, "提交"))
    root.add(body)
    root.add(Node("shape", comment="the header band over the body").add(
        Node("rect", x=0, y=0, w=k.w, h=150 * k.s, color=NIGHT),
        Node("rect", x=0, y=147 * k.s, w=k.w, h=3 * k.s, color=ACCENT, alpha="0.6")))
    root.add(text(k, 120, 50, 480, 56, TITLE, "填写收货信息", GOLD, name="title", bold="1"))
    back = Node("clip", name="btn0", x=64 * k.s, y=78 * k.s, hand="1", children_mouse="0")
    back.add(Node("shape").add(Node("ellipse", x=-44 * k.s, y=-44 * k.s, w=88 * k.s, h=88 * k.s, color="#000000",
                                    alpha="0.01")),
             sym("art/ui/arrow.svg", k, scale=1.4, rotation=180))
    root.add(back)
    return root


def header(what, width, height):
    return [f"{what}, {width}x{height} profile. Written by assets/tools/main/make_basket.py:",
            "edit the script, not this file."]


def main():
    for number, _prefix, width, height in PROFILES:
        k = Scale(width, height)
        clips = (("Detailed0", "The prize detail view, drawn around its origin", detail_view(k, "奖品详情", True)),
                 ("Detailed1", "The content detail view, drawn around its origin",
                  detail_view(k, "内容详情", False)),
                 ("Importation", "The claim form, in stage coordinates", claim_form(k, number)))
        for name, what, root in clips:
            write(os.path.join(LIBRARY, f"{name}{number}.xml"), document(root, header(what, width, height)))


if __name__ == "__main__":
    main()
