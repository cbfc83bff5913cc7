#!/usr/bin/env python3
"""Writes the intro pages' layouts, one per screen profile, from one description.

    python3 assets/tools/intro/make_intro.py

The description below is in the 720x1280 profile's pixels; each profile's file
is the same layout scaled by its factor (2/3 for 480x800, 1.5 for 1080x1920),
with vertical places scaled by the height's factor (0.625 for 480x800, whose
screen is a little shorter). Symbols are scaled by transform (they are
rasterised at the size they are shown); text sizes and boxes are scaled
directly.

The root timeline has 333 frames. The intro's code stops it on frames 79, 189
and 333 (the three pages); frames 2-78, 80-188 and 190-332 are the animations
into them. Each page's parts slide in from the right one after another with a
little overshoot, and slide and fade out to the left when the next page comes.
Loops that must go on while the timeline rests on a page (the mascot bobbing,
the phone shaking, the finger tapping, the clock ticking, the hint pulsing)
are inline clips with timelines of their own.

Deterministic: the same description always writes the same files.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the package folder free of caches

from artlib import write  # noqa: E402
from layoutlib import PROFILES, Node, Scale, Style, clip, document, still, symbol  # noqa: E402

MODULES = os.path.join(HERE, "..", "..", "modules")
# The intro's files write numbers with at most two decimals.
STYLE = Style(2)

FRAMES = 333
# Where each page's part of the timeline starts and when its parts leave.
PAGES = {1: {"start": 1, "leave": 80}, 2: {"start": 80, "leave": 190}, 3: {"start": 190, "leave": None}}
SLIDE_IN = 20       # frames a part takes to slide in
SLIDE_OUT = 14      # frames a part takes to slide out
IN_FROM = 560       # how far right of its place a part starts (720-profile pixels)
OUT_TO = 420        # how far left of its place a part ends

GOLD = "#FFD84A"
WHITE = "#FFFFFF"
BODY = "#B8C4E8"
HINT = "#CACBCD"


def gold_star(**attrs):
    return symbol("art/stars/stars_unit.svg", tint=GOLD, tintamount="0.75", **attrs)


def slide(node, page, arrive, x, k, rest_alpha=1.0):
    """Keys `node` (already at its place x, in profile pixels) to slide in from
    the right at frame `arrive` with an overshoot, and out to the left when its
    page is left. Before it arrives it waits, invisible, right of its place."""
    timing = PAGES[page]
    assert arrive - 1 >= timing["start"], (page, arrive)
    node.keys.add(arrive, ease="backOut", x=x + IN_FROM * k.x)
    node.keys.add(arrive + SLIDE_IN, x=x)
    node.keys.add(arrive - 1, alpha=0)
    node.keys.add(arrive + 7, alpha=rest_alpha)
    leave = timing["leave"]
    if leave:
        node.keys.add(leave, ease="quadIn", x=x)
        node.keys.add(leave + SLIDE_OUT, x=x - OUT_TO * k.x)
        node.keys.add(leave + 2, alpha=rest_alpha)
        node.keys.add(leave + SLIDE_OUT - 3, alpha=0)
    node.attrs["from"] = str(timing["start"])
    node.attrs["to"] = str(leave + SLIDE_OUT if leave else FRAMES)
    return node


def part(page, arrive, x, y, k, scale=1.0, comment=None, **attrs):
    """A page part drawn in 720-profile pixels around its origin, placed at
    (x, y) and scaled to the profile."""
    node = still(comment=comment, x=x * k.x, y=y * k.y, scale=scale * k.s, **attrs)
    return slide(node, page, arrive, x * k.x, k)


def text(page, arrive, x, y, w, h, size, colour, words, k, comment=None, **attrs):
    node = Node("text", comment=comment, text=words, x=x * k.x, y=y * k.y, w=w * k.s, h=h * k.s, size=size * k.s,
                color=colour, align="center", multiline="1", mouse="0", **attrs)
    return slide(node, page, arrive, x * k.x, k)


# ------------------------------------------------------------------ loops

def mascot_loop(look, wave=None):
    """The mascot bobbing on a soft shadow, with a little squash and stretch;
    with `wave`, every second bob it waves instead."""
    frames = 96 if wave else 48
    loop = clip(frames, comment=f"bobbing, {frames} frames")
    shadow = Node("shape", y="128")
    shadow.add(Node("ellipse", x="-70", y="-12", w="140", h="24", color="#050A20", alpha="0.35"))
    glow = symbol("art/intro/glow.svg", scale="0.9", tint=GOLD, tintamount="0.6", alpha="0.5")
    body = symbol(f"art/mascot/{look}.svg")
    for start in range(1, frames, 48):
        shadow.keys.add(start, ease="sineInOut", sx=1, sy=1).add(start + 23, ease="sineInOut", sx=0.82, sy=0.82)
        glow.keys.add(start, ease="sineInOut", alpha=0.35).add(start + 23, ease="sineInOut", alpha=0.6)
        body.keys.add(start, ease="sineInOut", y=0, sx=1.04, sy=0.96)
        body.keys.add(start + 23, ease="sineInOut", y=-18, sx=0.98, sy=1.03)
    shadow.keys.add(frames, sx=1, sy=1)
    glow.keys.add(frames, alpha=0.35)
    body.keys.add(frames, y=0, sx=1.04, sy=0.96)
    loop.add(shadow, glow, body)
    if wave:
        body.attrs["to"] = "48"
        other = symbol(f"art/mascot/{wave}.svg", **{"from": "49"})
        other.keys.add(49, ease="sineInOut", y=0, rotation=0).add(60, ease="sineInOut", y=-16, rotation=-5)
        other.keys.add(72, ease="sineInOut", y=-8, rotation=5).add(84, ease="sineInOut", y=-16, rotation=-3)
        other.keys.add(96, y=0, rotation=0)
        loop.add(other)
    return loop


def shaking_phone():
    """The hand shakes the phone; motion lines flash and stars tumble out."""
    loop = clip(40, comment="a shake every 40 frames")
    lines = symbol("art/intro/shake-lines.svg")
    lines.keys.add(1, alpha=0, scale=0.92).add(3, ease="quadOut", alpha=1, scale=0.92).add(10, scale=1.04)
    lines.keys.add(14, alpha=1).add(20, alpha=0)
    device = clip(1, comment="phone in hand, turned about the phone's centre")
    device.add(symbol("art/intro/phone.svg"), symbol("art/intro/hand.svg"))
    for frame, angle in ((1, 0), (3, -9), (5, 9), (7, -9), (9, 9), (11, -7), (13, 5), (15, 0)):
        device.keys.add(frame, ease="sineInOut", rotation=angle)
    loop.add(lines)
    # Stars pop up out of the screen, then fall and fade.
    for i, (dx, fall, start, spin) in enumerate(((-150, 330, 8, -200), (40, 360, 10, 160), (170, 300, 13, 220),
                                                  (-40, 390, 16, -140))):
        star = gold_star(scale="0.8", alpha="0")
        star.keys.add(start - 1, alpha=0, x=0, y=-120, rotation=0, scale=0.6)
        star.keys.add(start, ease="quadOut", x=0)
        star.keys.add(start + 1, alpha=1, ease="quadOut", y=-120)
        star.keys.add(start + 6, ease="quadIn", y=-230 - 20 * i)
        star.keys.add(start + 4, scale=1.5 - 0.15 * i)
        star.keys.add(start + 22, x=dx, y=fall, rotation=spin)
        star.keys.add(start + 18, alpha=1)
        star.keys.add(start + 24, alpha=0)
        loop.add(star)
    loop.add(device)
    return loop


def tapping_finger():
    """A finger taps the sky: a ripple spreads and a star springs up."""
    loop = clip(45, comment="a tap every 45 frames")
    ripple = symbol("art/intro/tap-ripple.svg", alpha="0")
    ripple.keys.add(12, alpha=0, scale=0.2).add(13, ease="quadOut", alpha=1, scale=0.25)
    ripple.keys.add(36, alpha=0, scale=1.25)
    second = symbol("art/intro/tap-ripple.svg", alpha="0")
    second.keys.add(18, alpha=0, scale=0.2).add(19, ease="quadOut", alpha=0.7, scale=0.25)
    second.keys.add(42, alpha=0, scale=1.0)
    star = gold_star(alpha="0")
    star.keys.add(13, alpha=0, scale=0.2, y=0, rotation=0)
    star.keys.add(14, ease="backOut", alpha=1, scale=0.3)
    star.keys.add(22, ease="quadOut", scale=1.8, y=-150, rotation=90)
    star.keys.add(36, alpha=1, y=-170, rotation=120)
    star.keys.add(44, alpha=0, scale=1.2, y=-190)
    finger = symbol("art/intro/finger.svg")
    finger.keys.add(1, ease="quadIn", x=70, y=90, rotation=6)
    finger.keys.add(11, x=0, y=0, rotation=0, sx=1, sy=1)
    finger.keys.add(12, ease="quadOut", sx=1.03, sy=0.95)
    finger.keys.add(15, sx=1, sy=1)
    finger.keys.add(16, ease="sineInOut", x=0, y=0, rotation=0)
    finger.keys.add(28, x=70, y=90, rotation=6)
    loop.add(ripple, second, star, finger)
    return loop


def ticking_clock():
    """The alarm clock rocks like a ticking pendulum and rings now and then."""
    loop = clip(60, comment="tick-tock, then a ring")
    halo = symbol("art/intro/glow.svg", scale="0.8", tint="#88E9F2", tintamount="0.7", alpha="0.4")
    halo.keys.add(1, ease="sineInOut", alpha=0.3, scale=0.75).add(30, ease="sineInOut", alpha=0.55, scale=0.85)
    halo.keys.add(60, alpha=0.3, scale=0.75)
    face = symbol("art/intro/clock.svg")
    for frame, angle in ((1, -4), (10, 4), (20, -4), (30, 4), (40, 0), (42, -10), (44, 10), (46, -10),
                         (48, 10), (50, -6), (52, 4), (54, 0), (60, -4)):
        ease = "quadInOut" if frame <= 40 else "sineInOut"
        face.keys.add(frame, ease=ease, rotation=angle)
    loop.add(halo, face)
    # Tiny sparks fly from the bells while it rings.
    for i, (sx, sy, ex, ey) in enumerate(((-80, -100, -150, -170), (80, -100, 150, -170), (0, -125, 0, -205))):
        spark = symbol("art/stars/stars_unit2.svg", alpha="0", scale="0.5", x=sx, y=sy)
        spark.keys.add(41 + i, alpha=0, x=sx, y=sy)
        spark.keys.add(42 + i, ease="quadOut", alpha=1)
        spark.keys.add(43 + i, ease="quadOut", x=sx, y=sy)
        spark.keys.add(55, x=ex, y=ey, alpha=0)
        loop.add(spark)
    return loop


def basket_loop():
    """Stars drop into the basket, one after another."""
    loop = clip(60, comment="stars dropping in")
    for i, (dx, start) in enumerate(((-60, 1), (50, 20), (0, 38))):
        star = gold_star(alpha="0", scale="0.7")
        star.keys.add(start, alpha=0, x=dx + 40, y=-260, rotation=0)
        star.keys.add(start + 1, ease="quadIn", alpha=1)
        star.keys.add(start + 2, ease="quadIn", x=dx + 40)
        star.keys.add(start + 3, ease="quadIn", y=-260)
        star.keys.add(start + 14, alpha=1)
        star.keys.add(start + 18, x=dx, y=-95, rotation=200, alpha=0)
        loop.add(star)
    basket = symbol("art/intro/basket.svg")
    basket.keys.add(1, ease="sineInOut", sy=1, sx=1)
    # A little squash as each star lands (frames 19, 38 and 56).
    for landing in (19, 38, 56):
        basket.keys.add(landing, ease="quadOut", sy=1, sx=1)
        basket.keys.add(landing + 2, ease="quadOut", sy=0.95, sx=1.03)
        basket.keys.add(min(landing + 6, 60), sy=1, sx=1)
    loop.add(basket)
    return loop


def badge():
    """The gold badge with the basket's size, "20", in a text field."""
    node = still(comment="the gold badge: twenty stars fit in the basket", name="badge")
    node.add(
        Node("shape").add(Node("ellipse", x="-50", y="-46", w="100", h="100", color="#B8740A", alpha="0.6"),
                          Node("ellipse", x="-48", y="-48", w="96", h="96", color="#E8A415"),
                          Node("ellipse", x="-42", y="-44", w="84", h="84", color=GOLD),
                          Node("ellipse", x="-28", y="-38", w="40", h="22", color="#FFF4B8", alpha="0.7")),
        Node("text", name="num", text="20", x="-50", y="-26", w="100", h="52", size="44", bold="1",
             color="#7A3E00", align="center", mouse="0"),
    )
    return node


def bobbing(symbol_node, frames, lift, angle=0.0):
    loop = clip(frames)
    symbol_node.keys.add(1, ease="sineInOut", y=0, rotation=-angle)
    symbol_node.keys.add(frames // 2, ease="sineInOut", y=-lift, rotation=angle)
    symbol_node.keys.add(frames, y=0, rotation=-angle)
    loop.add(symbol_node)
    return loop


def pulsing_hint(words, k):
    loop = Node("clip", frames="40", mouse="0", children_mouse="0")
    label = Node("text", text=words, x=-300 * k.s, y=-22 * k.s, w=600 * k.s, h=48 * k.s, size=30 * k.s, color=HINT,
                 align="center", mouse="0")
    label.keys.add(1, ease="sineInOut", alpha=1).add(20, ease="sineInOut", alpha=0.45).add(40, alpha=1)
    glow = Node("shape")
    glow.add(Node("rect", x=-190 * k.s, y=-32 * k.s, w=380 * k.s, h=64 * k.s, radius=32 * k.s,
                  color="#23CBF2", alpha="0.6"),
             Node("rect", x=-188 * k.s, y=-30 * k.s, w=376 * k.s, h=60 * k.s, radius=30 * k.s,
                  color="#0E1B4D", alpha="0.9"))
    glow.keys.add(1, ease="sineInOut", alpha=0.9, scale=1).add(20, ease="sineInOut", alpha=0.45, scale=0.97)
    glow.keys.add(40, alpha=0.9, scale=1)
    loop.add(glow, label)
    return loop


# ------------------------------------------------------------------ pages

def first_arrival(page):
    """The first part of a page arrives once the page before has mostly left."""
    return PAGES[page]["start"] + (5 if page == 1 else 10)


def page_texts(page, title, body, k, title_lines=1):
    title_h = 56 * title_lines
    title_y = 150 if title_lines == 1 else 128
    body_y = title_y + title_h + 28
    first = first_arrival(page)
    return [
        text(page, first, 40, title_y, 640, title_h, 40, GOLD, title, k,
             comment=f"page {page}: title", leading=6 * k.s, bold="1"),
        text(page, first + 6, 60, body_y, 600, 90, 28, BODY, body, k,
             comment=f"page {page}: body", leading=8 * k.s),
    ]


def page1(k):
    s = PAGES[1]["start"]
    nodes = page_texts(1, "摇一摇，摘星星", "拿起手机轻轻摇一摇，\n星星就会从夜空里掉下来。", k)
    halo = part(1, s + 15, 360, 640, k, comment="page 1: a soft light behind the phone")
    halo.add(symbol("art/intro/glow.svg", scale="1.5", tint="#88E9F2", tintamount="0.6", alpha="0.5"))
    phone = part(1, s + 19, 360, 640, k, comment="page 1: the phone shaking, with stars falling out")
    phone.add(shaking_phone())
    mascot = part(1, s + 30, 570, 1000, k, scale=0.72, comment="page 1: the mascot, plain look")
    mascot.add(mascot_loop("look1", wave="look1-wave"))
    return nodes + [halo, phone, mascot]


def page2(k):
    s = PAGES[2]["start"]
    nodes = page_texts(2, "点一点星空，或者静静等待", "用手指点一下夜空就能摘星；\n什么都不做，星星也会按时送到。", k)
    sky = part(2, s + 26, 250, 540, k, comment="page 2: a finger tapping the sky")
    sky.add(tapping_finger())
    clock = part(2, s + 46, 565, 935, k, scale=0.66, comment="page 2: the clock, for the automatic picks")
    clock.add(ticking_clock())
    mascot = part(2, s + 36, 165, 1000, k, scale=0.72, comment="page 2: the mascot with its cap")
    mascot.add(mascot_loop("look2"))
    return nodes + [sky, clock, mascot]


def page3(k):
    s = PAGES[3]["start"]
    nodes = page_texts(3, "篮子里能装二十颗星星，\n中奖就填写信息领奖品",
                       "点开篮子看看摘到的宝贝，\n奖品会按你填写的地址寄出。", k, title_lines=2)
    basket = part(3, s + 22, 360, 640, k, scale=0.95, comment="page 3: the basket with stars dropping in")
    basket.add(basket_loop())
    count = part(3, s + 40, 520, 520, k, comment="page 3: the badge")
    count.add(badge())
    gift = part(3, s + 52, 170, 900, k, scale=0.7, comment="page 3: a prize")
    gift.add(bobbing(symbol("art/intro/gift.svg"), 50, 10, 3))
    card = part(3, s + 60, 550, 910, k, scale=0.7, comment="page 3: the claim form")
    card.add(bobbing(symbol("art/intro/card.svg"), 56, 8, -3))
    mascot = part(3, s + 70, 360, 1000, k, scale=0.66, comment="page 3: the mascot with its glasses")
    mascot.add(mascot_loop("look3"))
    hint = still(comment="page 3: the hint, pulsing", x=360 * k.x, y=1140 * k.y)
    slide(hint, 3, s + 86, 360 * k.x, k)
    hint.add(pulsing_hint("点击任意处开始", k))
    return nodes + [basket, count, gift, card, mascot, hint]


def page_dots(k):
    nodes = []
    for i, x in enumerate((330, 360, 390)):
        nodes.append(symbol("art/ui/dot.svg", x=x * k.x, y=1212 * k.y, scale=1.1 * k.s, mouse="0"))
    active = symbol("art/ui/dot-active.svg", x=330 * k.x, y=1212 * k.y, scale=1.4 * k.s, mouse="0")
    active.comment = "the active page's dot moves along with the pages"
    active.keys.add(1, x=330 * k.x).add(84, ease="backOut", x=330 * k.x).add(100, x=360 * k.x)
    active.keys.add(194, ease="backOut", x=360 * k.x).add(210, x=390 * k.x)
    nodes[0].comment = "page dots"
    return nodes + [active]


def close_button(k):
    node = clip(1, comment="close_btn: closes the intro at any time", name="close_btn", x=652 * k.x, y=84 * k.y,
                scale=k.s, hand="1")
    hit = Node("shape")
    hit.add(Node("ellipse", x="-46", y="-46", w="92", h="92", color="#000000", alpha="0.01"))
    node.add(hit, symbol("art/ui/close.svg", scale="0.85"))
    return node


def layout(prefix, width, height):
    k = Scale(width, height)
    root = clip(FRAMES)
    root.add(
        # The sky picture reaches 50 units beyond each edge of the screen (it
        # drifts with the tilt in the background scene); here it sits still, centred.
        Node("picture", comment="the sky behind the pages (the background layer is empty at the first run)",
             name="backdrop", src=f"pic/bg{prefix}.jpg", mouse="0", x="-50", y="-50"),
        Node("shape", comment="btn1: the swipe surface, under the page content", name="btn1", alpha="0.01")
        .add(Node("rect", w=str(width), h=str(height), color="#000000")),
    )
    for build in (page1, page2, page3):
        root.add(*build(k))
    root.add(*page_dots(k))
    root.add(close_button(k))
    return root


def main():
    for _number, prefix, width, height in PROFILES:
        header = [f"The intro pages for {width}x{height}. Written by assets/tools/intro/make_intro.py:",
                  "edit the script, not this file."]
        write(os.path.join(MODULES, f"intro{prefix}.xml"),
              document(layout(prefix, width, height), header, STYLE, declaration=False))


if __name__ == "__main__":
    main()
