#!/usr/bin/env python3
"""Writes the star-picking screen's layouts, one per screen profile, from one
description:

    python3 assets/tools/main/make_main.py

    modules/main-W-H.xml       the screen: sky area, holders, bag button, basket panel
    modules/click-W-H.xml      the tap mark
    modules/loader1-W-H.xml    the small loading animation of a detail view's picture
    library/main/<Clip><n>.xml the dialogs, the meteor and the thrown star, n = 0, 1, 2

The description is in the 720x1280 profile's pixels (see layoutlib.Scale).
Deterministic: the same description always writes the same files.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the package folder free of caches

from artlib import write  # noqa: E402
from layoutlib import PROFILES, Node, Scale, clip, document, rect  # noqa: E402

ASSETS = os.path.join(HERE, "..", "..")
MODULES = os.path.join(ASSETS, "modules")
LIBRARY = os.path.join(ASSETS, "library", "main")

GOLD = "#FFD84A"
GOLD_SHADOW = "#E8A415"
GOLD_HIGHLIGHT = "#FFF4B8"
ACCENT = "#23CBF2"
WHITE = "#FFFFFF"
SECONDARY = "#B8C4E8"
BUTTON_TEXT = "#0E1B4D"
BADGE_TEXT = "#7A3E00"

# Type sizes of the 720 profile.
TITLE, BODY, BUTTON, SMALL = 40, 28, 30, 22


# ------------------------------------------------------------------ pieces

def sym(src, k, x=0, y=0, scale=1.0, **attrs):
    """A symbol drawn in 720 pixels around (x, y) of its parent, scaled to the profile."""
    place = {}
    if x:
        place["x"] = x * k.s
    if y:
        place["y"] = y * k.s
    return Node("symbol", src=src, **place, scale=scale * k.s, **attrs)


def text(k, x, y, w, h, size, words="", colour=WHITE, **attrs):
    """A text field whose box is (x, y, w, h) in 720 pixels, scaled to the profile."""
    attrs.setdefault("align", "center")
    if "leading" in attrs:
        attrs["leading"] = attrs["leading"] * k.s
    return Node("text", text=words, x=x * k.s, y=y * k.s, w=w * k.s, h=h * k.s, size=size * k.s,
                color=colour, **attrs)


def button(k, name, x, y, label, ghost=False):
    """A pill button: `face`, the brighter `pressed` face (hidden) and `label`; gold,
    or with `ghost` navy glass for the secondary action. The button itself takes the taps."""
    node = Node("clip", name=name, x=x * k.s, y=y * k.s, children_mouse="0", hand="1")
    art = "art/main/button-ghost" if ghost else "art/ui/button"
    node.add(sym(f"{art}.svg", k, name="face"),
             sym(f"{art}-pressed.svg", k, name="pressed", visible="0"),
             text(k, -130, -21, 260, 42, BUTTON, label, WHITE if ghost else BUTTON_TEXT, name="label", bold="1"))
    return node


def twinkle(k, x, y, src, scale, frames, start, colour=None, comment=None):
    """A sparkle that swells, turns a little and fades, once every `frames` frames."""
    loop = clip(frames, comment=comment, x=x * k.s, y=y * k.s, mouse="0", children_mouse="0")
    attrs = {"tint": colour, "tintamount": "0.5"} if colour else {}
    star = sym(src, k, scale=scale, **attrs)
    lo, hi = scale * 0.45 * k.s, scale * 1.1 * k.s
    star.keys.add(1, alpha=0.25, scale=lo, rotation=0)
    star.keys.add(start, ease="sineInOut", alpha=0.25, scale=lo, rotation=0)
    star.keys.add(start + 10, ease="sineInOut", alpha=1, scale=hi, rotation=20)
    star.keys.add(min(start + 22, frames), alpha=0.25, scale=lo, rotation=45)
    loop.add(star)
    return loop


def badge_shape(k, x, y, r):
    """The gold badge of the bag's count, a disc of radius r around (x, y)."""
    s = k.s

    def disc(dx, dy, radius_x, radius_y, colour, alpha=None):
        attrs = {"alpha": alpha} if alpha is not None else {}
        return Node("ellipse", x=(x + dx - radius_x) * s, y=(y + dy - radius_y) * s, w=2 * radius_x * s,
                    h=2 * radius_y * s, color=colour, **attrs)

    shape = Node("shape", name="badge")
    shape.add(disc(0, 3, r + 3, r + 3, "#5B2E00", 0.45),
              disc(0, 0, r + 2, r + 2, "#C97F0E"),
              disc(0, 0, r, r, GOLD_SHADOW),
              disc(0, -2, r - 3, r - 4, GOLD),
              disc(-r * 0.28, -r * 0.5, r * 0.42, r * 0.22, GOLD_HIGHLIGHT, 0.75))
    return shape


# ------------------------------------------------------------------ main screen

BAG_X, BAG_Y = 600, 1140           # the bag button's place on the 720x1280 stage
BAG_SCALE = 0.42                   # of art/intro/basket.svg (400 x 320)
BAG_BOTTOM = 132 * BAG_SCALE       # the basket's bottom below its origin
BADGE_X, BADGE_Y, BADGE_R = 58, -44, 30
BAG_FRAMES = 18


def bag_button(k):
    """The bag: the woven basket with its glowing rim and the count in a gold badge.
    Frame 1 rests; frames 2-18 are the landing: the basket squashes and bounces back,
    the rim flashes, a star sinks in and sparkles fly up."""
    bag = clip(BAG_FRAMES, comment="bagBtn: frame 1 at rest, 2-18 a star landing in it", name="bagBtn",
               x=BAG_X * k.x, y=BAG_Y * k.y, autoplay="0", hand="1", children_mouse="0")
    halo = sym("art/intro/glow.svg", k, y=-14, scale=0.5, tint=GOLD, tintamount="0.7", alpha="0.35", mouse="0")
    halo.keys.add(1, alpha=0.35, scale=0.5 * k.s).add(2, ease="quadOut", alpha=0.95, scale=0.68 * k.s)
    halo.keys.add(12, alpha=0.35, scale=0.5 * k.s)

    # The basket and its badge are where a tap lands on the button.
    basket = sym("art/main/bag.svg", k, scale=BAG_SCALE, name="basket")
    # Squash and stretch about the basket's bottom, which stays on the ground.
    for frame, sx, sy, ease in ((1, 1, 1, None), (2, 1.14, 0.8, "quadOut"), (5, 0.94, 1.1, "sineInOut"),
                                (8, 1.05, 0.95, "sineInOut"), (11, 0.99, 1.02, "sineInOut"), (14, 1, 1, None)):
        basket.keys.add(frame, ease=ease, sx=BAG_SCALE * sx * k.s, sy=BAG_SCALE * sy * k.s,
                        y=BAG_BOTTOM * (1 - sy) * k.s)

    star = sym("art/main/gold-star.svg", k, y=-40, scale=0.6, alpha="0", mouse="0")
    star.keys.add(1, alpha=0, y=-40 * k.s, scale=0.6 * k.s).add(2, ease="quadIn", alpha=1, y=-40 * k.s)
    star.keys.add(3, ease="quadIn", scale=0.6 * k.s).add(6, y=-8 * k.s, scale=0.35 * k.s)
    star.keys.add(7, alpha=0)

    rim = sym("art/intro/glow.svg", k, y=-20, sx=0.5, sy=0.14, alpha="0", tint="#C0F2FB", tintamount="0.5",
              mouse="0")
    del rim.attrs["scale"]
    rim.attrs["sx"], rim.attrs["sy"] = 0.5 * k.s, 0.14 * k.s
    rim.keys.add(1, alpha=0, sx=0.4 * k.s).add(2, ease="quadOut", alpha=1, sx=0.4 * k.s)
    rim.keys.add(4, sx=0.56 * k.s).add(11, alpha=0)

    bag.add(halo, basket, star, rim)
    for x0, x1, y1, start, src, size in ((-30, -78, -110, 2, "art/main/gold-star.svg", 0.38),
                                         (24, 70, -124, 3, "art/stars/stars_unit3.svg", 0.9),
                                         (-4, -22, -150, 4, "art/main/gold-star.svg", 0.3),
                                         (40, 96, -84, 5, "art/stars/stars_unit2.svg", 0.9)):
        spark = sym(src, k, x=x0, y=-22, scale=size * 0.4, alpha="0", mouse="0")
        spark.keys.add(1, alpha=0, x=x0 * k.s, y=-22 * k.s, scale=size * 0.4 * k.s, rotation=0)
        spark.keys.add(start, ease="quadOut", alpha=1, x=x0 * k.s, y=-22 * k.s, scale=size * 0.4 * k.s, rotation=0)
        spark.keys.add(start + 5, ease="quadIn", scale=size * k.s)
        spark.keys.add(start + 7, alpha=1)
        spark.keys.add(start + 12, x=x1 * k.s, y=y1 * k.s, rotation=90, alpha=0, scale=size * 0.3 * k.s)
        bag.add(spark)

    badge = badge_shape(k, BADGE_X, BADGE_Y, BADGE_R)
    badge.keys.add(1, tint=WHITE, tintamount=0).add(2, ease="quadOut", tint=WHITE, tintamount=0.6)
    badge.keys.add(9, tint=WHITE, tintamount=0)
    bag.add(badge,
            text(k, BADGE_X - 40, BADGE_Y - 20, 80, 40, BUTTON, "0", BADGE_TEXT, name="txt", bold="1",
                 mouse="0"))
    return bag


SLOT_COLUMNS = (-222, -74, 74, 222)
SLOT_ROWS = (-270, -125, 20, 165, 310)


def slot(k, index, x, y):
    """One slot: frame 1 empty, frame 2 filled; `kind` shows a content item (frame 1)
    or a prize (frame 2)."""
    node = clip(2, name=f"btn{index}", x=x * k.s, y=y * k.s, autoplay="0", hand="1", children_mouse="0")
    kind = clip(2, name="kind", autoplay="0", **{"from": "2"})
    kind.add(sym("art/main/item-content.svg", k, name="content", to="1"),
             sym("art/main/item-prize.svg", k, name="prize", **{"from": "2"}))
    node.add(sym("art/main/slot-empty.svg", k, name="empty", to="1"),
             sym("art/main/slot-filled.svg", k, name="filled", **{"from": "2"}),
             kind)
    return node


def stars_panel(k):
    """The basket panel, drawn around the stage centre so that it grows from there."""
    panel = clip(1, comment="starsBtn: the basket panel, drawn around the stage centre", name="starsBtn",
                 x=k.w / 2, y=k.h / 2)
    backdrop = Node("shape", comment="bg: dims the sky; a tap on it closes the panel", name="bg")
    backdrop.add(Node("rect", x=-k.w / 2, y=-k.h / 2, w=k.w, h=k.h, color="#000000", alpha="0.5"))
    close = Node("clip", name="closeBtn", x=288 * k.s, y=-446 * k.s, hand="1", children_mouse="0")
    close.add(Node("shape").add(Node("ellipse", x=-46 * k.s, y=-46 * k.s, w=92 * k.s, h=92 * k.s,
                                     color="#000000", alpha="0.01")),
              sym("art/ui/close.svg", k))
    panel.add(backdrop,
              sym("art/main/basket-panel.svg", k, name="panel"),
              text(k, -200, -468, 400, 54, TITLE, "我的星篮", GOLD, name="title", bold="1"),
              text(k, -220, -398, 440, 32, SMALL, "已兑换0个奖品", SECONDARY, name="txt"),
              close)
    for index in range(20):
        row, column = divmod(index, 4)
        panel.add(slot(k, index, SLOT_COLUMNS[column], SLOT_ROWS[row]))
    panel.add(text(k, -280, 402, 560, 32, SMALL, "点一点星星，看看摘到了什么", SECONDARY, name="hint"))
    return panel


def main_screen(k):
    root = clip(1)
    sky = Node("shape", comment="bg: the sky area that takes the taps; the sky shows through", name="bg",
               alpha="0.01")
    sky.add(Node("rect", w=k.w, h=k.h, color="#000000"))
    root.add(sky,
             clip(1, comment="the current meteor", name="meteorContainer"),
             clip(1, comment="the tap mark, moved to each tap", name="clickContainer"),
             clip(1, comment="the mascot holder, at the stage centre", name="starManContainer",
                  x=k.w / 2, y=k.h / 2),
             bag_button(k),
             clip(1, comment="detail views and the claim form", name="subMainContainer"),
             stars_panel(k))
    return root


# ------------------------------------------------------------------ small modules

def click_mark(k):
    """The tap mark: a cyan ring spreads from a bright spot, a fainter one follows, and
    four sparkles fly out and fade; all gone by frame 11 (the code removes the clip there)."""
    root = clip(12)
    spot = sym("art/main/tap-spot.svg", k, scale=1, mouse="0")
    spot.keys.add(1, ease="quadOut", alpha=1, scale=0.6 * k.s).add(3, ease="quadIn", scale=1.15 * k.s)
    spot.keys.add(4, alpha=1).add(10, alpha=0, scale=0.3 * k.s)
    ring = sym("art/main/tap-ring.svg", k, scale=0.2, mouse="0")
    ring.keys.add(1, ease="cubicOut", alpha=1, scale=0.2 * k.s).add(10, alpha=0, scale=1.3 * k.s)
    second = sym("art/main/tap-ring.svg", k, scale=0.2, alpha="0", mouse="0")
    second.keys.add(2, ease="cubicOut", alpha=0.7, scale=0.15 * k.s).add(11, alpha=0, scale=0.9 * k.s)
    root.add(spot, ring, second)
    for angle, (dx, dy), colour in ((20, (56, -44), GOLD), (110, (-60, -30), WHITE), (200, (-40, 52), "#C0F2FB"),
                                    (290, (50, 48), GOLD)):
        spark = sym("art/stars/stars_unit2.svg", k, scale=0.2, alpha="0", tint=colour, tintamount="0.5",
                    mouse="0")
        spark.keys.add(1, ease="quadOut", alpha=0, x=0, y=0, scale=0.2 * k.s, rotation=0)
        spark.keys.add(2, ease="quadOut", alpha=1)
        spark.keys.add(3, ease="quadOut", scale=0.55 * k.s)
        spark.keys.add(9, x=dx * k.s, y=dy * k.s, rotation=angle)
        spark.keys.add(6, alpha=1)
        spark.keys.add(11, alpha=0, scale=0.2 * k.s)
        root.add(spark)
    return root


def small_loader(k):
    """The detail picture's loading animation: the loader's ring and star at half size,
    turning once every 24 frames."""
    root = clip(24)
    ring = sym("art/ui/loader-ring.svg", k, scale=0.5, name="ring")
    ring.keys.add(1, rotation=0).add(24, rotation=345)
    star = sym("art/ui/loader-star.svg", k, scale=0.5, name="star")
    star.keys.add(1, ease="sineInOut", scale=0.5 * k.s).add(13, ease="sineInOut", scale=0.6 * k.s)
    star.keys.add(24, scale=0.5 * k.s)
    root.add(ring, star)
    return root


# ------------------------------------------------------------------ dialogs

def error_tip(k):
    root = clip(1)
    root.add(sym("art/ui/panel.svg", k, name="panel"),
             sym("art/ui/warning.svg", k, y=-110, scale=0.8, name="icon"),
             text(k, -260, -46, 520, 88, BODY, "对不起您没有网络或者数据出错，请检查您的网络或者稍后再提交...",
                  name="msg", leading=6, multiline="1"),
             button(k, "btn", 0, 120, "重试"))
    return root


def know_tip(k):
    root = clip(1)
    root.add(sym("art/ui/panel.svg", k, name="panel"),
             sym("art/main/info.svg", k, y=-118, scale=0.8, name="icon"),
             text(k, -270, -72, 540, 44, BODY, "", name="txt0"),
             text(k, -270, 0, 540, 40, BODY, "", SECONDARY, name="txt"),
             button(k, "knowBtn", 0, 118, "知道了"))
    return root


def confirm_tip(k):
    """The question asked before a prize is given up: the notice's panel and icon, the
    question `txt0` (set by the code), a warning line, and two buttons: `okBtn` gives up
    (navy glass, on the left, where the prize view has its give-up button), `cancelBtn`
    keeps the prize (gold, the default)."""
    root = clip(1)
    root.add(sym("art/ui/panel.svg", k, name="panel"),
             sym("art/main/info.svg", k, y=-118, scale=0.8, name="icon"),
             text(k, -270, -62, 540, 44, BODY, "", name="txt0"),
             text(k, -270, -8, 540, 32, SMALL, "放弃后奖品将无法找回", WARNING, name="txt"),
             button(k, "okBtn", -140, 118, "确定放弃", ghost=True),
             button(k, "cancelBtn", 140, 118, "取消"))
    return root


def auto_tip(k):
    root = clip(1)
    root.add(sym("art/main/toast.svg", k, name="pill"),
             text(k, -220, -20, 440, 40, BODY, "", name="txt"))
    return root


def success_tip(k, prefix, with_email):
    """A success tip in stage coordinates: the whole night sky, a gift in a turning star
    burst with twinkling sparkles, and a panel with the wording and the close button."""
    root = clip(1)
    # The sky picture reaches 50 units beyond each edge of the screen.
    root.add(Node("picture", comment="an opaque night sky over the whole stage", name="backdrop",
                  src=f"pic/bg{prefix}.jpg", x="-50", y="-50"))
    cx, gy, py = k.w / 2, 330 * k.y, 800 * k.y
    burst = clip(120, comment="the star burst, turning once every 4 s", x=cx, y=gy, mouse="0", children_mouse="0")
    rays = sym("art/main/burst.svg", k, scale=1.15)
    rays.keys.add(1, rotation=0).add(120, rotation=357)
    burst.add(rays)
    gift = clip(50, comment="the gift, bobbing", x=cx, y=gy, mouse="0", children_mouse="0")
    box = sym("art/intro/gift.svg", k, scale=1.05)
    box.keys.add(1, ease="sineInOut", y=0, rotation=-3).add(25, ease="sineInOut", y=-12 * k.s, rotation=3)
    box.keys.add(50, y=0, rotation=-3)
    gift.add(box)
    root.add(burst, gift)
    for i, (x, y, src, scale, start) in enumerate(((120, 190, "stars_unit2", 0.9, 1), (600, 240, "stars_unit3", 1, 12),
                                                    (90, 470, "stars_unit3", 0.8, 24), (640, 450, "stars_unit2", 0.8, 6),
                                                    (250, 120, "stars_unit3", 0.6, 30), (500, 110, "stars_unit2", 0.7, 18))):
        node = twinkle(k, 0, 0, f"art/stars/{src}.svg", scale, 44, start, colour=GOLD if i % 2 else None)
        node.attrs["x"], node.attrs["y"] = x * k.x, y * k.y
        root.add(node)

    def at(dx, dy):
        return cx + dx * k.s, py + dy * k.s

    px, ppy = at(0, 0)
    root.add(Node("symbol", name="panel", src="art/main/success-panel.svg", x=px, y=ppy, scale=k.s))
    tx, ty = at(-280, -226)
    root.add(Node("text", text="领取成功！", name="title", x=tx, y=ty, w=560 * k.s, h=56 * k.s, size=TITLE * k.s,
                  color=GOLD, align="center", bold="1"))
    if with_email:
        mx, my = at(-260, -130)
        root.add(Node("text", text="奖品将尽快寄出，\n确认信息已发送至您的邮箱：", name="msg", x=mx, y=my, w=520 * k.s,
                      h=88 * k.s, size=BODY * k.s, color=WHITE, align="center", multiline="1", leading=8 * k.s))
        ex, ey = at(-270, -20)
        root.add(Node("text", text="", name="txt", x=ex, y=ey, w=540 * k.s, h=44 * k.s, size=BODY * k.s,
                      color=ACCENT, align="center"))
    else:
        mx, my = at(-260, -80)
        root.add(Node("text", text="我们会尽快与您联系，请保持手机畅通。", name="msg", x=mx, y=my, w=520 * k.s,
                      h=88 * k.s, size=BODY * k.s, color=WHITE, align="center", multiline="1", leading=8 * k.s))
    bx, by = at(0, 170)
    btn = button(k, "btn", 0, 0, "确定")
    btn.attrs["x"], btn.attrs["y"] = bx, by
    root.add(btn)
    return root


def meteor(k):
    """One meteor: the streak with its head at the origin, and a sparkle on the head
    that flickers."""
    root = clip(8)
    root.add(sym("art/main/meteor.svg", k, name="streak"))
    head = sym("art/stars/stars_unit2.svg", k, scale=0.7, name="head", tint="#C0F2FB", tintamount="0.3")
    head.keys.add(1, ease="sineInOut", scale=0.6 * k.s, rotation=0, alpha=0.8)
    head.keys.add(4, ease="sineInOut", scale=0.8 * k.s, rotation=12, alpha=1)
    head.keys.add(8, scale=0.62 * k.s, rotation=0, alpha=0.8)
    root.add(head)
    return root


def thrown_star(k):
    """The thrown star: the gold star turning and twinkling, a sparkle over it."""
    root = clip(12)
    glow = sym("art/intro/glow.svg", k, scale=0.22, tint=GOLD, tintamount="0.8", alpha="0.7", name="glow")
    glow.keys.add(1, ease="sineInOut", scale=0.2 * k.s, alpha=0.55).add(6, ease="sineInOut", scale=0.26 * k.s,
                                                                            alpha=0.85)
    glow.keys.add(12, scale=0.2 * k.s, alpha=0.55)
    star = sym("art/main/gold-star.svg", k, name="star")
    star.keys.add(1, rotation=0).add(12, rotation=-55)
    spark = sym("art/stars/stars_unit2.svg", k, scale=0.5, name="sparkle", alpha="0")
    spark.keys.add(1, ease="quadOut", alpha=0, scale=0.3 * k.s, rotation=0)
    spark.keys.add(5, ease="quadIn", alpha=1, scale=0.75 * k.s, rotation=30)
    spark.keys.add(12, alpha=0, scale=0.3 * k.s, rotation=60)
    root.add(glow, star, spark)
    return root


# ------------------------------------------------------------------ detail views and the claim form

HEADER_H, FOOTER_H = 120, 200      # the detail views' bands, on the 1280-high stage
WARNING = "#FF7A8A"
HINT = "#7F879E"   # clearly grey against typed text (#23CBF2) on the field's navy
HINT_SIZE = {720: 28, 480: 18, 1080: 42}   # the hints' first form on each profile


def detail_view(k, prize):
    """A detail view around the stage centre: a dim backdrop `bg`, the window `masker`
    (its top and height bound the scrolling) with the scrolling content `infoMc` over
    it, opaque bands above and below that hide what scrolls out of the window, the
    scroll bar `bar` and the buttons."""
    w, h = k.w, k.h
    top = -h / 2 + HEADER_H * k.y
    bottom = h / 2 - FOOTER_H * k.y
    root = clip(1)
    root.add(Node("shape", comment="bg: fades in behind the view", name="bg")
             .add(rect(-w / 2, -h / 2, w, h, "#050A20", "0.85")))
    root.add(Node("shape", comment="masker: the window the content shows through", name="masker", y=top)
             .add(rect(-w / 2, 0, w, bottom - top, "#0B1640", "0.96")))
    info = Node("clip", comment="infoMc: the picture's container and the text below it", name="infoMc", y=top)
    info.add(clip(1, name="picContainer"),
             text(k, -320, 30, 640, 40, BODY, "", name="txt0", align="left", multiline="1", autosize="1",
                  leading=10))
    root.add(info)
    header = Node("shape", comment="the band over the window", name="header")
    header.add(rect(-w / 2, -h / 2, w, HEADER_H * k.y, "#0E1B4D"),
               rect(-w / 2, top - 2 * k.s, w, 2 * k.s, ACCENT, "0.6"))
    footer = Node("shape", comment="the band under the window", name="footer")
    footer.add(rect(-w / 2, bottom, w, FOOTER_H * k.y, "#0E1B4D"),
               rect(-w / 2, bottom, w, 2 * k.s, ACCENT, "0.6"))
    title_y = -h / 2 + (HEADER_H * k.y - 54 * k.s) / 2
    words = "我的奖品" if prize else "星星里的惊喜"
    # The icon and the title's characters (each one em wide) are centred together
    # on the view, the icon 16 px before the first character.
    icon_w, gap, words_w = 112 * 0.62, 16, len(words) * TITLE
    left = -(icon_w + gap + words_w) / 2
    icon = sym("art/main/item-prize.svg" if prize else "art/main/item-content.svg", k, name="icon",
               x=round(left + icon_w / 2, 2), scale=0.62)
    icon.attrs["y"] = title_y + 27 * k.s
    words_centre = left + icon_w + gap + words_w / 2
    root.add(header, footer, icon,
             Node("text", text=words, name="title", x=round(words_centre - 200, 2) * k.s, y=title_y,
                  w=400 * k.s, h=54 * k.s, size=TITLE * k.s, color=GOLD, align="center", bold="1"))
    bar = Node("clip", comment="bar: the scroll bar (the code keeps it hidden)", name="bar",
               x=w / 2 - 16 * k.s, y=top + 20 * k.s, mouse="0")
    lane = bottom - top - 40 * k.s
    bar.add(Node("shape").add(rect(0, 0, 6 * k.s, lane, WHITE, "0.18", 3 * k.s),
                              rect(0, 0, 6 * k.s, 140 * k.s, ACCENT, "0.8", 3 * k.s)))
    root.add(bar)
    # backBtn: back to the basket, the record kept; in the header's left end.
    back = Node("clip", comment="backBtn: back to the basket, the record kept", name="backBtn",
                x=-w / 2 + 60 * k.s, y=-h / 2 + HEADER_H * k.y / 2, hand="1", children_mouse="0")
    back.add(Node("shape").add(Node("ellipse", x=-46 * k.s, y=-46 * k.s, w=92 * k.s, h=92 * k.s,
                                    color="#000000", alpha="0.01")),
             sym("art/main/back.svg", k))
    root.add(back)
    row = bottom + FOOTER_H * k.y / 2
    if prize:
        left = button(k, "btn0", -150, 0, "放弃奖品", ghost=True)
        right = button(k, "btn1", 150, 0, "领取奖品")
        left.attrs["y"] = right.attrs["y"] = row
        root.add(left, right)
    else:
        only = button(k, "btn0", 0, 0, "删除")
        only.attrs["y"] = row
        root.add(only)
    return root


HINTS = ("收货人姓名", "手机号码", "电子邮箱", "邮政编码", "省、市、区、街道详细地址")
LABELS = ("收货人", "手机号码", "电子邮箱", "邮政编码", "收货地址")
ROW_Y = (190, 310, 430, 550, 670, 866)
FIELD_LIMITS = ({"maxchars": "20"}, {"maxchars": "20", "restrict": "0-9\\-"}, {"maxchars": "60"},
                {"maxchars": "6", "restrict": "0-9"}, {"maxchars": "100"})


def night_bands(k, count=20):
    """An opaque night gradient over the whole stage, #070F2E to #13245A to #2A3F86, in bands."""
    stops = ((0, (0x07, 0x0F, 0x2E)), (0.55, (0x13, 0x24, 0x5A)), (1, (0x2A, 0x3F, 0x86)))

    def colour(t):
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t <= t1:
                f = (t - t0) / (t1 - t0)
                return "#" + "".join(f"{round(a + (b - a) * f):02X}" for a, b in zip(c0, c1))
        return "#2A3F86"

    shape = Node("shape", comment="an opaque night sky over the whole stage", name="bg")
    band = k.h / count
    for i in range(count):
        # Each band reaches a pixel into the next, so no seam shows between them.
        height = band + (1 if i < count - 1 else 0)
        shape.add(rect(0, i * band, k.w, height, colour((i + 0.5) / count)))
    return shape


def importation(k):
    """The claim form in stage coordinates, exactly the stage's width: the night sky,
    the back button `btn0`, and the scrolling body `allMc` with the rows `m0`..`m5`
    (each with its text field `t`) and the submit button `btn1`."""
    root = clip(1)
    root.add(night_bands(k))
    for x, y, src, scale in ((90, 170, "stars_unit2", 0.7), (640, 140, "stars_unit3", 0.6),
                             (60, 1080, "stars_unit3", 0.7), (660, 1150, "stars_unit2", 0.8),
                             (600, 40, "stars_unit2", 0.5)):
        root.add(Node("symbol", src=f"art/stars/{src}.svg", x=x * k.x, y=y * k.y, scale=scale * k.s,
                      alpha="0.8", mouse="0"))
    root.add(Node("text", text="填写领奖信息", name="title", x=k.w / 2 - 250 * k.s, y=48 * k.s, w=500 * k.s,
                  h=54 * k.s, size=TITLE * k.s, color=GOLD, align="center", bold="1"),
             Node("text", text="请留下收货信息，我们会尽快为您送出奖品", name="subtitle", x=k.w / 2 - 300 * k.s,
                  y=110 * k.s, w=600 * k.s, h=32 * k.s, size=SMALL * k.s, color=SECONDARY, align="center"))
    back = Node("clip", comment="btn0: back to the basket", name="btn0", x=60 * k.s, y=76 * k.s, hand="1",
                children_mouse="0")
    back.add(Node("shape").add(Node("ellipse", x=-46 * k.s, y=-46 * k.s, w=92 * k.s, h=92 * k.s,
                                    color="#000000", alpha="0.01")),
             sym("art/main/back.svg", k))
    root.add(back)

    body = Node("clip", comment="allMc: the body that scrolls", name="allMc")
    body.add(Node("symbol", src="art/main/form-panel.svg", name="panel", x=k.w / 2, y=590 * k.s, scale=k.s))
    # The short claim's panel: the same top, ending below the button once the
    # postal rows are gone and the rows below them have moved up.
    body.add(Node("symbol", src="art/main/form-panel-short.svg", name="panelShort", x=k.w / 2,
                  y=(590 - (ROW_Y[5] - ROW_Y[3]) / 2) * k.s, scale=k.s, visible="0"))
    left = k.w / 2 - 288 * k.s
    for index in range(5):
        tall = index == 4
        field_h = 150 if tall else 76
        row = Node("clip", name=f"m{index}", x=left, y=ROW_Y[index] * k.s)
        row.add(text(k, 0, 0, 300, 30, SMALL, LABELS[index], SECONDARY, name="label", align="left"),
                Node("shape", name="field").add(
                    rect(0, 36 * k.s, 576 * k.s, field_h * k.s, ACCENT, "0.45", 16 * k.s),
                    rect(2 * k.s, 38 * k.s, 572 * k.s, (field_h - 4) * k.s, "#0A1540", "0.95", 14 * k.s)),
                # mark: the field's frame in the warning colour while a check reports this row
                Node("shape", name="mark", visible="0").add(
                    rect(-2 * k.s, 34 * k.s, 580 * k.s, (field_h + 4) * k.s, WARNING, 1, 18 * k.s),
                    rect(2 * k.s, 38 * k.s, 572 * k.s, (field_h - 4) * k.s, "#0A1540", 1, 14 * k.s)),
                Node("text", text=HINTS[index], name="t", x=20 * k.s, y=(36 + 18) * k.s, w=536 * k.s,
                     h=(field_h - 36) * k.s, size=HINT_SIZE[k.w], color=HINT, align="left", type="input",
                     **({"multiline": "1"} if tall else {}), **FIELD_LIMITS[index]))
        body.add(row)
    message = Node("clip", comment="m5: the message of the last check", name="m5", x=left, y=ROW_Y[5] * k.s)
    message.add(text(k, 0, 0, 576, 36, 24, "", WARNING, name="t"))
    body.add(message)
    submit = button(k, "btn1", 0, 0, "提交")
    submit.attrs["x"], submit.attrs["y"] = k.w / 2, 956 * k.s
    body.add(submit)
    root.add(body)
    # The header stays above the body that scrolls under it, so the back button
    # always takes its taps: an opaque band of the sky's top with an accent rule,
    # then the stars, the title, the subtitle and the back button over it.
    header_h = 150 * k.s
    top = [c for c in root.children if c.attrs.get("name") in ("title", "subtitle", "btn0")
           or (c.tag == "symbol" and c.attrs.get("y", 0) < header_h)]
    root.children = [c for c in root.children if not any(c is t for t in top)]
    band = Node("shape", comment="header: the band the body scrolls under", name="header")
    for r in night_bands(k).children:
        if r.attrs["y"] < header_h:
            band.add(rect(0, r.attrs["y"], k.w, min(r.attrs["h"], header_h - r.attrs["y"]), r.attrs["color"]))
    band.add(rect(0, header_h - 2 * k.s, k.w, 2 * k.s, ACCENT, "0.6"))
    root.add(band, *top)
    return root


# ------------------------------------------------------------------ files

def header(what, width, height):
    return [f"{what}, {width}x{height} profile. Written by assets/tools/main/make_main.py:",
            "edit the script, not this file."]


def main():
    for number, prefix, width, height in PROFILES:
        k = Scale(width, height)
        modules = (("main", "The star-picking screen", main_screen(k)),
                   ("click", "The tap mark, drawn around its origin", click_mark(k)),
                   ("loader1", "The small loading animation, drawn around its origin", small_loader(k)))
        for base, what, root in modules:
            write(os.path.join(MODULES, f"{base}{prefix}.xml"), document(root, header(what, width, height)))
        clips = (("ErrorTip", "The error tip, drawn around its origin; `btn` retries", error_tip(k)),
                 ("KnowTip", "The notice tip, drawn around its origin", know_tip(k)),
                 ("ConfirmTip", "The question before a prize is given up, drawn around its origin",
                  confirm_tip(k)),
                 ("AutoTip", "The toast, drawn around its origin", auto_tip(k)),
                 ("Success0Tip", "The full claim's success tip, in stage coordinates",
                  success_tip(k, prefix, True)),
                 ("Success1Tip", "The short claim's success tip, in stage coordinates",
                  success_tip(k, prefix, False)),
                 ("Meteor", "One meteor: head at the origin, tail to the right", meteor(k)),
                 ("Throw", "The thrown star, drawn around its origin", thrown_star(k)),
                 ("Detailed0", "The prize detail view, drawn around the stage centre", detail_view(k, True)),
                 ("Detailed1", "The content detail view, drawn around the stage centre", detail_view(k, False)),
                 ("Importation", "The claim form, in stage coordinates, the stage's width", importation(k)))
        for name, what, root in clips:
            write(os.path.join(LIBRARY, f"{name}{number}.xml"), document(root, header(what, width, height)))


if __name__ == "__main__":
    main()
