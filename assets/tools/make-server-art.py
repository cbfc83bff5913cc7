#!/usr/bin/env python3
"""Writes the SVG sources of the content server's demo pictures (600x400) to
assets/tools/src/server/: twelve advertising illustrations and six prizes.

Flat vector style on soft gradient backgrounds, no text. make-pictures.sh
renders them to JPEG. Deterministic: fixed seeds for the scattered details.
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the package folder free of caches

import art_mascot  # noqa: E402
from artlib import (GOLD, GOLD_LINE, GOLD_SHADOW, circle, ellipse, group,  # noqa: E402
                    line, linear, n, path, polar, radial, rect, sparkle, star_path, write)

OUT = os.path.join(HERE, "src", "server")
W, H = 600, 400


def scene(seed, top, bottom, accent, body, defs=(), shadow=(300, 330, 170, 22)):
    """A picture: a soft two-colour background with blurred light spots and
    sparkles, a floor shadow, then the subject."""
    rng = random.Random(seed)
    d = [linear("bg", 0, 0, 0.4, 1, [(0, top), (1, bottom)]),
         radial("spot", 0, 0, 1, [(0, "#FFFFFF", 0.55), (1, "#FFFFFF", 0)]),
         radial("shadow", 0, 0, 1, [(0, "#000000", 0.22), (1, "#000000", 0)],
                transform=f"matrix({shadow[2]} 0 0 {shadow[3]} {shadow[0]} {shadow[1]})")]
    d += list(defs)
    back = [rect(0, 0, W, H, fill="url(#bg)")]
    # Large soft circles of light behind the subject.
    back.append(circle(300, 200, 190, fill=accent, fill_opacity=0.35))
    back.append(circle(300, 200, 150, fill="#FFFFFF", fill_opacity=0.22))
    for _ in range(7):
        x, y, r = rng.uniform(20, 580), rng.uniform(20, 380), rng.uniform(14, 46)
        back.append(circle(x, y, r, fill="#FFFFFF", fill_opacity=round(rng.uniform(0.1, 0.22), 2)))
    for _ in range(6):
        x, y = rng.choice([rng.uniform(30, 150), rng.uniform(450, 570)]), rng.uniform(40, 360)
        back.append(sparkle(x, y, rng.uniform(6, 12), "#FFFFFF", round(rng.uniform(0.6, 0.95), 2)))
    back.append(ellipse(shadow[0], shadow[1], shadow[2], shadow[3], fill="url(#shadow)"))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
            f'viewBox="0 0 {W} {H}"><defs>{"".join(d)}</defs>{"".join(back)}{"".join(body)}</svg>\n')


def lg(gid, c0, c1, x2=0, y2=1):
    return linear(gid, 0, 0, x2, y2, [(0, c0), (1, c1)])


INK = "#3A2A4A"


# ---------------------------------------------------------------- contents

def coffee():
    defs = [lg("cup", "#FFFFFF", "#E9DCCF", 1, 0), lg("coffee", "#8A5433", "#5B3420"),
            lg("saucer", "#FFFFFF", "#E3D3C4")]
    body = [
        ellipse(300, 318, 150, 26, fill="url(#saucer)", stroke="#C9B09A", stroke_width=3),
        ellipse(300, 312, 104, 14, fill="#D9C6B4"),
        # Handle then cup.
        path("M390 200Q448 196 446 240Q444 282 380 284", fill="none", stroke="#C9B09A",
             stroke_width=26, stroke_linecap="round"),
        path("M390 200Q448 196 446 240Q444 282 380 284", fill="none", stroke="#FFFFFF",
             stroke_width=16, stroke_linecap="round"),
        path("M200 170H400Q398 270 360 300Q330 318 300 318Q270 318 240 300Q202 270 200 170Z",
             fill="url(#cup)", stroke="#C9B09A", stroke_width=3),
        path("M214 200Q300 214 386 200", fill="none", stroke="#FF8A7A", stroke_width=10),
        ellipse(300, 170, 100, 22, fill="url(#coffee)", stroke="#C9B09A", stroke_width=3),
        # Latte-art heart.
        path("M300 184Q276 170 284 160Q292 152 300 162Q308 152 316 160Q324 170 300 184Z",
             fill="#F3DEC5"),
        path("M226 210Q232 260 262 290", fill="none", stroke="#FFFFFF", stroke_width=8,
             stroke_linecap="round", stroke_opacity=0.8),
    ]
    # Steam.
    for x, d in ((270, 0), (300, -10), (330, 0)):
        body.append(path(f"M{x} {140 + d}Q{x - 16} {120 + d} {x} {100 + d}Q{x + 16} {80 + d} {x} {60 + d}",
                         fill="none", stroke="#FFFFFF", stroke_width=7, stroke_linecap="round",
                         stroke_opacity=0.75))
    # Coffee beans.
    for x, y, a in ((140, 320, -20), (172, 344, 30), (462, 334, 10), (494, 312, -40)):
        body.append(group([ellipse(0, 0, 16, 11, fill="#6B3E24"),
                           path("M-12 0Q0 -6 12 0", fill="none", stroke="#3E2414", stroke_width=2.5)],
                          transform=f"translate({x} {y}) rotate({a})"))
    return scene(1, "#FFE9D2", "#FFC3A1", "#FFD9B8", body, defs, (300, 326, 190, 26))


def bubble_tea():
    defs = [lg("tea", "#F3D2AE", "#C98E5E"), lg("lid", "#FFFFFF", "#DDEFF5"),
            lg("straw", "#FF8FB1", "#E25B8A", 1, 0)]
    body = [
        # Straw behind the lid.
        path("M318 40L346 36L318 160L300 160Z", fill="url(#straw)"),
        path("M326 40L334 40L312 160L306 160Z", fill="#FFFFFF", fill_opacity=0.4),
        # Cup body, tea and pearls.
        path("M222 126H378L356 340Q354 354 340 354H260Q246 354 244 340Z", fill="#FFFFFF",
             fill_opacity=0.55, stroke="#B9D8E2", stroke_width=3),
        path("M228 150H372L356 338Q354 348 342 348H258Q246 348 244 338Z", fill="url(#tea)"),
    ]
    rng = random.Random(22)
    for _ in range(26):
        x, y = rng.uniform(258, 342), rng.uniform(288, 336)
        body.append(circle(x, y, 10, fill="#3E2418"))
        body.append(circle(x - 3, y - 3, 3, fill="#FFFFFF", fill_opacity=0.45))
    body += [
        path("M236 150Q300 166 364 150", fill="none", stroke="#FFF4E6", stroke_width=6,
             stroke_opacity=0.8),
        path("M238 170L254 330", stroke="#FFFFFF", stroke_width=10, stroke_linecap="round",
             stroke_opacity=0.45),
        # Dome lid.
        path("M208 128Q210 70 300 66Q390 70 392 128Z", fill="url(#lid)", fill_opacity=0.85,
             stroke="#B9D8E2", stroke_width=3),
        rect(200, 122, 200, 16, 8, fill="#FFFFFF", stroke="#B9D8E2", stroke_width=3),
        path("M236 104Q250 84 280 78", fill="none", stroke="#FFFFFF", stroke_width=6,
             stroke_linecap="round"),
        # A heart sticker on the cup.
        path("M300 236Q268 214 280 198Q292 186 300 200Q308 186 320 198Q332 214 300 236Z",
             fill="#FF8FB1", stroke="#FFFFFF", stroke_width=3),
    ]
    return scene(2, "#D9F7EE", "#FFC9DC", "#BFF0E2", body, defs, (300, 356, 110, 14))


def bakery_bun():
    defs = [radial("bun", 250, 190, 160, [(0, "#FFD58A"), (0.6, "#E9A24C"), (1, "#B86A24")]),
            radial("bun2", 420, 236, 90, [(0, "#FFE0A0"), (0.6, "#EDB05A"), (1, "#C27A2E")]),
            lg("board", "#D9A066", "#A8703E")]
    body = [
        rect(110, 296, 380, 34, 17, fill="url(#board)", stroke="#8A5A30", stroke_width=3),
        circle(478, 312, 9, fill="#8A5A30"),
        # Big round bun.
        path("M150 300Q140 180 260 170Q380 176 372 300Z", fill="url(#bun)", stroke="#A5601F",
             stroke_width=3),
        path("M190 210Q230 180 290 186", fill="none", stroke="#FFFFFF", stroke_width=10,
             stroke_linecap="round", stroke_opacity=0.45),
    ]
    rng = random.Random(33)
    for _ in range(14):
        x, y = rng.uniform(190, 330), rng.uniform(196, 250)
        body.append(ellipse(x, y, 5, 2.6, fill="#FFF6E0", transform=f"rotate({rng.randint(-60, 60)} {n(x)} {n(y)})"))
    # A croissant beside it: plump segments along a crescent.
    body.append("")
    segs = [(204, 22, 15), (236, 29, 22), (270, 36, 31), (304, 29, 22), (336, 22, 15)]
    order = [0, 4, 1, 3, 2]
    for i in order:
        a, rx, ry = segs[i]
        x, y = polar(66, a, 436, 304)
        body.append(ellipse(x, y, rx, ry, fill="url(#bun2)", stroke="#A5601F", stroke_width=3,
                            transform=f"rotate({a + 90} {n(x)} {n(y)})"))
    body += [
        # Small hearts of steam: freshly baked.
        path("M250 140Q238 128 244 120Q250 114 256 122Q262 114 268 120Q274 128 256 142Z",
             fill="#FF8A7A", fill_opacity=0.8),
    ]
    body = [b for b in body if b]
    return scene(3, "#FFF6D8", "#FFD7A8", "#FFE9B8", body, defs, (300, 330, 200, 18))


def ticket_shape(x, y, w, h, colour_id, stub, rot=0):
    """A ticket with round notches on both sides and a dashed tear line."""
    r = 14
    d = (f"M{x} {y}H{x + w}V{y + h / 2 - r}A{r} {r} 0 0 0 {x + w} {y + h / 2 + r}V{y + h}"
         f"H{x}V{y + h / 2 + r}A{r} {r} 0 0 0 {x} {y + h / 2 - r}Z")
    parts = [path(d, fill=f"url(#{colour_id})", stroke="#FFFFFF", stroke_width=4,
                  stroke_linejoin="round"),
             path(f"M{x + stub} {y + 10}V{y + h - 10}", stroke="#FFFFFF", stroke_width=3,
                  stroke_dasharray="8 8", stroke_opacity=0.85),
             path(star_path(26, 12, tip=0.2, notch=0.2, cx=x + stub / 2, cy=y + h / 2 + 2), fill=GOLD,
                  stroke=GOLD_LINE, stroke_width=2.5)]
    for i in range(3):
        parts.append(rect(x + stub + 30, y + 30 + i * 26, w - stub - 70 - i * 30, 12, 6,
                          fill="#FFFFFF", fill_opacity=0.75 - i * 0.15))
    cx, cy = x + w / 2, y + h / 2
    return group(parts, transform=f"rotate({rot} {n(cx)} {n(cy)})")


def movie_ticket():
    defs = [lg("t1", "#FF7A8A", "#E2476A", 1, 1), lg("film", "#4A4A6A", "#2A2A44")]
    body = []
    # A strip of film curling behind the ticket.
    strip = "M90 300Q200 180 330 230Q460 280 520 120"
    body += [path(strip, fill="none", stroke="url(#film)", stroke_width=56, stroke_linecap="round"),
             path(strip, fill="none", stroke="#FFFFFF", stroke_width=40, stroke_dasharray="14 12",
                  stroke_opacity=0.2),
             path(strip, fill="none", stroke="#8FD8F2", stroke_width=26, stroke_opacity=0.55)]
    body.append(ticket_shape(170, 140, 270, 130, "t1", 90, -8))
    return scene(4, "#E5D6FF", "#B9A3F2", "#D4C3FF", body, defs, (300, 330, 170, 18))


def sneakers():
    """A low running shoe: mesh toe, wavy side stripe, heel tab and a heart emblem."""
    defs = [lg("upper", "#FF8A7A", "#E8566A"), lg("sole", "#FFFFFF", "#DDE3F2"),
            lg("heel", "#4FD9F5", "#1E8FD0")]
    upper = ("M128 282Q122 246 168 234L246 214Q286 204 312 186Q334 172 360 172Q392 172 420 176"
             "Q466 180 480 206L494 282Z")
    body = [
        # Thick cushioned sole with a springy toe.
        path("M112 284Q110 262 136 264H478Q514 264 516 292Q516 318 488 318H150Q114 318 112 284Z",
             fill="url(#sole)", stroke="#A7B2D0", stroke_width=3),
        path("M150 300Q300 292 500 300", fill="none", stroke="#23CBF2", stroke_width=6,
             stroke_linecap="round"),
        path(upper, fill="url(#upper)", stroke="#B83A55", stroke_width=3, stroke_linejoin="round"),
        # Padded collar, heel tab and a lighter mesh toe.
        path("M352 176Q392 160 424 178Q390 188 352 176Z", fill="#8A2A40"),
        path("M424 178Q466 180 480 206L494 282H456Q452 226 424 178Z", fill="url(#heel)",
             stroke="#B83A55", stroke_width=3, stroke_linejoin="round"),
        path("M128 282Q122 246 168 234Q206 228 218 282Z", fill="#FFA89A", stroke="#B83A55",
             stroke_width=3, stroke_linejoin="round"),
    ]
    for x, y in ((150, 262), (166, 250), (170, 270), (186, 258), (192, 276), (200, 246)):
        body.append(circle(x, y, 3, fill="#E8566A", fill_opacity=0.6))
    body += [
        path("M218 262Q276 236 326 250Q386 266 452 226", fill="none", stroke="#FFFFFF",
             stroke_width=10, stroke_linecap="round"),
        path("M372 236Q352 222 358 212Q364 204 372 212Q380 204 386 212Q392 222 372 236Z",
             fill="#FFFFFF"),
        path("M184 244Q198 238 210 242", fill="none", stroke="#FFFFFF", stroke_width=5,
             stroke_linecap="round", stroke_opacity=0.7),
    ]
    # Laces across the tongue.
    for i in range(4):
        x, y = 250 + i * 20, 212 - i * 10
        body.append(path(f"M{x - 6} {y - 8}L{x + 12} {y + 8}", stroke="#FFFFFF", stroke_width=6,
                         stroke_linecap="round"))
    body.append(path("M318 180Q300 160 314 154Q328 158 328 178", fill="none", stroke="#FFFFFF",
                     stroke_width=5, stroke_linecap="round"))
    return scene(5, "#D6F1FF", "#9FD7F7", "#C4ECFF", body, defs, (316, 322, 220, 16))


def phone_plan():
    defs = [lg("card", "#4FD9F5", "#1E8FD0", 1, 1), lg("chip", "#FFE98F", GOLD_SHADOW, 1, 1)]
    body = [
        rect(170, 110, 260, 170, 22, fill="url(#card)", stroke="#FFFFFF", stroke_width=5),
        # Cut corner of a SIM-like card.
        rect(200, 150, 70, 56, 10, fill="url(#chip)", stroke=GOLD_LINE, stroke_width=2.5),
        path("M200 178H270M235 150V206M216 150V166M254 190V206", stroke=GOLD_LINE, stroke_width=2.5,
             fill="none"),
        rect(200, 236, 140, 12, 6, fill="#FFFFFF", fill_opacity=0.8),
        rect(200, 256, 90, 10, 5, fill="#FFFFFF", fill_opacity=0.55),
    ]
    # Signal waves rising from the card.
    for i, (r, op) in enumerate(((30, 1), (54, 0.75), (78, 0.5))):
        body.append(path(f"M{n(380 - r * 0.7)} {n(190 - r * 0.7)}A{r} {r} 0 0 1 {n(380 + r * 0.7)} {n(190 - r * 0.7)}",
                         fill="none", stroke="#FFFFFF", stroke_width=9, stroke_linecap="round",
                         stroke_opacity=op))
    body.append(circle(380, 190, 9, fill="#FFFFFF"))
    # Floating data bubbles.
    for x, y, r, c in ((470, 110, 22, "#FFD84A"), (505, 170, 14, "#FF8FB1"), (130, 130, 16, "#FFFFFF")):
        body.append(circle(x, y, r, fill=c, fill_opacity=0.9))
        body.append(circle(x - r * 0.3, y - r * 0.3, r * 0.3, fill="#FFFFFF", fill_opacity=0.6))
    return scene(6, "#CFF7F2", "#7FD3E8", "#B8F0EC", body, defs, (300, 312, 150, 16))


def fruit_basket():
    defs = [lg("wicker", "#E8B26A", "#A8692C"), radial("apple", 236, 176, 50, [(0, "#FF8A8A"), (1, "#D63447")]),
            radial("orange", 346, 176, 50, [(0, "#FFC46B"), (1, "#F08A1C")]),
            lg("banana", "#FFF08A", "#F2C230")]
    body = [
        # Banana at the back.
        path("M200 170Q280 110 400 150Q408 160 396 166Q290 140 212 186Z", fill="url(#banana)",
             stroke="#C99A1C", stroke_width=3),
        # Grapes.
    ]
    for x, y in ((396, 190), (420, 196), (408, 214), (432, 216), (384, 212), (420, 236), (398, 236)):
        body.append(circle(x, y, 15, fill="#8E5BD8", stroke="#6A3DB0", stroke_width=2))
        body.append(circle(x - 5, y - 5, 4, fill="#FFFFFF", fill_opacity=0.5))
    body += [
        circle(236, 196, 44, fill="url(#apple)", stroke="#B02A3C", stroke_width=3),
        path("M236 154Q240 140 246 134", stroke="#6B3E24", stroke_width=5, stroke_linecap="round"),
        path("M244 146Q268 126 282 140Q262 158 244 146Z", fill="#6CC56A", stroke="#3F9A4A", stroke_width=2),
        circle(330, 200, 40, fill="url(#orange)", stroke="#D0740F", stroke_width=3),
        circle(330, 166, 4, fill="#6CC56A"),
        ellipse(220, 180, 9, 14, fill="#FFFFFF", fill_opacity=0.45, transform="rotate(30 220 180)"),
        # Basket.
        path("M150 230H450L420 328Q416 340 402 340H198Q184 340 180 328Z", fill="url(#wicker)",
             stroke="#7E4A1C", stroke_width=3),
        rect(140, 218, 320, 24, 12, fill="#F0C07A", stroke="#7E4A1C", stroke_width=3),
    ]
    for y in (264, 292, 318):
        body.append(path(f"M{164 + (y - 240) * 0.3} {y}H{436 - (y - 240) * 0.3}", stroke="#8A5524",
                         stroke_width=3, stroke_opacity=0.7))
    for i in range(9):
        x = 180 + i * 30
        body.append(path(f"M{x} 246L{x + (300 - x) * 0.08} 336", stroke="#8A5524", stroke_width=2.5,
                         stroke_opacity=0.5))
    body += [path("M150 232Q300 260 450 232", fill="none", stroke="#FFFFFF", stroke_width=3,
                  stroke_opacity=0.5)]
    return scene(7, "#E6FAD6", "#A8E39A", "#D2F5C2", body, defs, (300, 342, 170, 16))


def book():
    defs = [lg("page", "#FFFFFF", "#E9E4F8"), lg("cover", "#7C6BE0", "#5A48C2")]
    body = [
        path("M130 292L300 310L470 292V150L300 168L130 150Z", fill="url(#cover)", stroke="#4A3AA6",
             stroke_width=3, stroke_linejoin="round"),
        path("M144 280Q230 262 300 294V160Q230 128 144 146Z", fill="url(#page)", stroke="#B8B0E0",
             stroke_width=2.5),
        path("M456 280Q370 262 300 294V160Q370 128 456 146Z", fill="url(#page)", stroke="#B8B0E0",
             stroke_width=2.5),
        path("M300 160V294", stroke="#B8B0E0", stroke_width=3),
        # Bookmark ribbon.
        path("M410 150V214L424 202L438 214V146", fill="#FF7A8A", stroke="#D94C6C", stroke_width=2),
    ]
    for i in range(5):
        y = 172 + i * 20
        body.append(path(f"M166 {y - i * 0.5}Q226 {y - 12} 282 {y + 8}", fill="none", stroke="#C8C0EA",
                         stroke_width=5, stroke_linecap="round"))
        if i < 4:
            body.append(path(f"M318 {y + 8}Q374 {y - 12} 394 {y - 6}", fill="none", stroke="#C8C0EA",
                             stroke_width=5, stroke_linecap="round"))
    # Stars floating out of the pages.
    for x, y, r in ((260, 110, 16), (320, 80, 22), (380, 112, 12)):
        body.append(path(star_path(r, r * 0.5, tip=0.2, notch=0.2, cx=x, cy=y), fill=GOLD,
                         stroke=GOLD_LINE, stroke_width=2))
    body.append(path("M300 150Q290 126 300 104", fill="none", stroke="#FFFFFF", stroke_width=4,
                     stroke_dasharray="6 8", stroke_linecap="round"))
    return scene(8, "#EEE6FF", "#C4B5F5", "#E0D6FF", body, defs, (300, 318, 190, 16))


def popcorn():
    defs = [lg("puff", "#FFFFFF", "#FFE9B0")]
    body = []
    rng = random.Random(99)
    def puff(x, y, r):
        """One popped kernel: three overlapping lobes with a buttery centre."""
        lobes = [(x + r * 0.55, y + r * 0.25, r * 0.7), (x - r * 0.5, y + r * 0.3, r * 0.68),
                 (x, y, r)]
        out = [circle(lx, ly, lr, fill="url(#puff)", stroke="#E8C070", stroke_width=2)
               for lx, ly, lr in lobes]
        out.append(circle(x + r * 0.05, y + r * 0.55, r * 0.28, fill="#F6C75A", fill_opacity=0.8))
        out.append(circle(x - r * 0.3, y - r * 0.35, r * 0.22, fill="#FFFFFF"))
        return out

    for _ in range(20):
        x, y = rng.uniform(222, 378), rng.uniform(92, 146)
        body += puff(x, y, rng.uniform(14, 20))
    # Striped bucket.
    bucket = "M200 140H400L372 340Q370 352 356 352H244Q230 352 228 340Z"
    body.append(path(bucket, fill="#FFFFFF", stroke="#C23450", stroke_width=3))
    for i in range(5):
        x0 = 212 + i * 40
        x1 = 236 + i * 28
        body.append(path(f"M{x0} 142H{x0 + 20}L{x1 + 14} 350H{x1}Z", fill="#E8455F"))
    body += [
        path(bucket, fill="none", stroke="#C23450", stroke_width=3),
        rect(190, 134, 220, 22, 8, fill="#E8455F", stroke="#C23450", stroke_width=3),
        circle(300, 248, 38, fill="#FFFFFF", stroke="#C23450", stroke_width=3),
        path(star_path(26, 12, tip=0.2, notch=0.2, cx=300, cy=250), fill=GOLD, stroke=GOLD_LINE,
             stroke_width=2),
    ]
    for x, y in ((150, 300), (180, 330), (450, 322), (478, 292)):
        body += puff(x, y, 11)
    return scene(9, "#FFE1E6", "#FF9FB0", "#FFD0D8", body, defs, (300, 354, 150, 14))


def bicycle():
    frame = "#FF7A5A"
    body = []
    for cx in (190, 410):
        body.append(circle(cx, 270, 70, fill="none", stroke="#3A3F66", stroke_width=12))
        body.append(circle(cx, 270, 62, fill="none", stroke="#FFFFFF", stroke_width=2, stroke_opacity=0.5))
        for a in range(0, 180, 30):
            x0, y0 = polar(60, a, cx, 270)
            x1, y1 = polar(60, a + 180, cx, 270)
            body.append(line(x0, y0, x1, y1, stroke="#A7B2D0", stroke_width=2))
        body.append(circle(cx, 270, 8, fill="#3A3F66"))
    body += [
        path("M190 270L270 180H390L410 270M270 180L300 270L390 180M300 270H410", fill="none",
             stroke=frame, stroke_width=12, stroke_linejoin="round", stroke_linecap="round"),
        path("M270 180L258 150", stroke=frame, stroke_width=12, stroke_linecap="round"),
        path("M236 146Q258 136 284 146", stroke="#3A3F66", stroke_width=12, stroke_linecap="round"),
        path("M390 180L376 140Q396 126 420 132", fill="none", stroke="#3A3F66", stroke_width=9,
             stroke_linecap="round", stroke_linejoin="round"),
        circle(300, 270, 16, fill="#FFD84A", stroke="#C98A10", stroke_width=3),
        # Front basket with flowers.
        path("M414 150H480L470 196H424Z", fill="#E8B26A", stroke="#8A5524", stroke_width=3),
        path("M418 166H476M420 182H472", stroke="#8A5524", stroke_width=2),
    ]
    for x, y, c in ((432, 140, "#FF8FB1"), (452, 130, "#FFD84A"), (470, 142, "#FFFFFF")):
        for a in range(0, 360, 72):
            px, py = polar(8, a, x, y)
            body.append(circle(px, py, 6, fill=c))
        body.append(circle(x, y, 5, fill="#FF9A3C"))
    return scene(10, "#DDF3FF", "#A8DDF5", "#C6ECFF", body, defs=(), shadow=(300, 344, 210, 14))


def suitcase():
    defs = [lg("case", "#FFB86B", "#F08A3C", 1, 1)]
    body = [
        # A little plane and its trail.
        path("M100 120Q200 70 300 96", fill="none", stroke="#FFFFFF", stroke_width=4,
             stroke_dasharray="8 10", stroke_linecap="round"),
        group([path("M0 0L40 -4L52 -16L58 -14L52 0L66 4L60 8L48 6L40 18L34 18L38 4L0 6Z",
                    fill="#FFFFFF", stroke="#7A8BC8", stroke_width=2, stroke_linejoin="round")],
              transform="translate(300 92) rotate(-8)"),
        # Clouds.
        path("M440 110Q440 90 462 92Q470 76 490 82Q508 80 510 98Q526 100 522 114Z", fill="#FFFFFF",
             fill_opacity=0.9),
        # Handle, case, stripes and stickers.
        path("M262 150V118Q262 104 276 104H324Q338 104 338 118V150", fill="none", stroke="#7A4A22",
             stroke_width=12, stroke_linejoin="round"),
        rect(200, 146, 200, 190, 24, fill="url(#case)", stroke="#B8622A", stroke_width=3),
        rect(236, 146, 18, 190, 0, fill="#FFFFFF", fill_opacity=0.35),
        rect(346, 146, 18, 190, 0, fill="#FFFFFF", fill_opacity=0.35),
        circle(300, 210, 26, fill="#23CBF2", stroke="#FFFFFF", stroke_width=4),
        path(star_path(16, 7, tip=0.2, notch=0.2, cx=300, cy=212), fill="#FFFFFF"),
        rect(270, 270, 70, 40, 8, fill="#FF7A8A", stroke="#FFFFFF", stroke_width=3,
             transform="rotate(-10 305 290)"),
        path("M214 168Q214 158 224 158", fill="none", stroke="#FFFFFF", stroke_width=5,
             stroke_linecap="round", stroke_opacity=0.7),
        circle(230, 346, 12, fill="#3A3F66"),
        circle(370, 346, 12, fill="#3A3F66"),
    ]
    return scene(11, "#FFE7C7", "#FFB38A", "#FFD6AE", body, defs, (300, 356, 130, 12))


def concert():
    defs = [linear("light", 0, 0, 0, 1, [(0, "#FFF4B8", 0.55), (1, "#FFF4B8", 0)]),
            lg("stage", "#5A3FA8", "#3A2878"), radial("halo", 300, 140, 120, [(0, GOLD, 0.7), (1, GOLD, 0)])]
    body = [
        # Spotlight beams.
        path("M120 0L60 0L250 320L290 320Z", fill="url(#light)"),
        path("M540 0L480 0L310 320L350 320Z", fill="url(#light)"),
        path("M320 0L280 0L270 320L330 320Z", fill="url(#light)"),
        circle(300, 140, 120, fill="url(#halo)"),
        path(star_path(76, 40, tip=0.22, notch=0.22, bulge=0.05, cx=300, cy=150), fill=GOLD,
             stroke=GOLD_LINE, stroke_width=4),
        ellipse(288, 110, 6, 16, fill="#FFFFFF", fill_opacity=0.6, transform="rotate(22 288 110)"),
        # Stage.
        path("M80 280H520L560 330H40Z", fill="url(#stage)", stroke="#2A1C5A", stroke_width=3),
        rect(40, 330, 520, 20, 0, fill="#2A1C5A"),
    ]
    for i in range(9):
        x = 110 + i * 48
        body.append(circle(x, 282, 6, fill="#FFD84A" if i % 2 else "#23CBF2"))
    # Crowd silhouettes with raised hands.
    rng = random.Random(12)
    for i in range(12):
        x = 30 + i * 50 + rng.uniform(-8, 8)
        y = 372 + rng.uniform(-6, 6)
        body.append(circle(x, y, 24, fill="#1E1440"))
        if i % 3 == 1:
            for side in (-1, 1):
                body.append(path(f"M{n(x + side * 12)} {n(y - 6)}L{n(x + side * 30)} {n(y - 52)}",
                                 stroke="#1E1440", stroke_width=14, stroke_linecap="round"))
                body.append(circle(x + side * 31, y - 56, 10, fill="#1E1440"))
        body.append(rect(x - 30, y + 12, 60, 40, 10, fill="#1E1440"))
    # Confetti.
    for _ in range(26):
        x, y = rng.uniform(40, 560), rng.uniform(20, 250)
        c = rng.choice(["#FF8FB1", "#23CBF2", "#FFD84A", "#88E9F2", "#FFFFFF"])
        body.append(rect(x, y, 10, 5, 2, fill=c, transform=f"rotate({rng.randint(0, 180)} {n(x)} {n(y)})"))
    return scene(12, "#4A2E9A", "#C35AB8", "#7A4BC8", body, defs, (300, 330, 10, 1))


# ---------------------------------------------------------------- prizes

def headphones():
    defs = [lg("band", "#4FD9F5", "#1E8FD0"), lg("cup", "#3A4AB0", "#23307A", 1, 1),
            lg("cushion", "#FFFFFF", "#D6DEF5")]
    body = [
        path("M176 236Q170 80 300 76Q430 80 424 236", fill="none", stroke="#23307A", stroke_width=36,
             stroke_linecap="round"),
        path("M176 236Q170 80 300 76Q430 80 424 236", fill="none", stroke="url(#band)",
             stroke_width=26, stroke_linecap="round"),
        path("M200 140Q240 98 300 96", fill="none", stroke="#FFFFFF", stroke_width=6,
             stroke_linecap="round", stroke_opacity=0.6),
    ]
    for side in (-1, 1):
        cx = 300 + side * 122
        body += [
            rect(cx - 44, 200, 88, 130, 40, fill="url(#cup)", stroke="#1A2460", stroke_width=3),
            rect(cx - 30 if side > 0 else cx - 6, 212, 36, 106, 18, fill="url(#cushion)",
                 stroke="#B8C4E8", stroke_width=2),
            circle(cx + side * -6, 264, 16, fill="#23CBF2", fill_opacity=0.9),
        ]
    # Music notes drawn as shapes.
    for x, y, s in ((300, 200, 1.0), (360, 150, 0.7), (240, 156, 0.6)):
        body.append(group([
            ellipse(0, 40, 14, 10, fill=GOLD, transform="rotate(-20 0 40)"),
            rect(10, -8, 5, 48, 2, fill=GOLD),
            path("M12 -8Q30 -2 34 14Q24 4 12 6Z", fill=GOLD),
        ], transform=f"translate({x} {y}) scale({s})"))
    return scene(101, "#D7F4FF", "#8ED2F2", "#C0EDFF", body, defs, (300, 340, 170, 14))


def plush_star():
    """The mascot as a plush toy: stitched seams, a fabric tag and hearts."""
    m_defs, m_body = art_mascot.mascot(1, "plain", prefix="p", glow=False)
    seam = star_path(92, 52, tip=0.32, notch=0.26, bulge=0.07)
    body = [
        group(m_body + [
            path(seam, fill="none", stroke=GOLD_LINE, stroke_width=2.5, stroke_dasharray="7 6",
                 stroke_opacity=0.6),
        ], transform="translate(300 206) scale(1.32)"),
        # Fabric tag on the side.
        path("M420 250L452 262L444 290L412 278Z", fill="#FFFFFF", stroke="#D9607A", stroke_width=2.5),
        path(star_path(7, 3, cx=432, cy=270), fill="#FF7A8A"),
    ]
    for x, y, s in ((150, 120, 1.0), (460, 110, 0.8), (480, 200, 0.6), (130, 260, 0.7)):
        body.append(path("M0 12Q-22 -4 -12 -14Q-4 -20 0 -10Q4 -20 12 -14Q22 -4 0 12Z",
                         fill="#FF8FB1", transform=f"translate({x} {y}) scale({s * 1.6})"))
    return scene(102, "#FFE3EE", "#FFB8D2", "#FFD2E2", body, list(m_defs), (300, 336, 150, 16))


def gift_card():
    defs = [linear("card", 0, 0, 1, 1, [(0, "#FFF0A8"), (0.5, GOLD), (1, GOLD_SHADOW)]),
            lg("ribbon", "#FF8FA0", "#E25B78", 1, 0)]
    body = [
        rect(176, 110, 260, 170, 22, fill="#000000", fill_opacity=0.12, transform="rotate(-6 306 195)"),
        group([
            rect(160, 100, 280, 176, 22, fill="url(#card)", stroke=GOLD_LINE, stroke_width=3),
            rect(160, 150, 280, 26, 0, fill="url(#ribbon)"),
            rect(346, 100, 26, 176, 0, fill="url(#ribbon)"),
            path("M352 168L336 200M366 168L384 198", stroke="#D94C6C", stroke_width=10,
                 stroke_linecap="round"),
            path("M352 168L336 200M366 168L384 198", stroke="#FF8FA0", stroke_width=5,
                 stroke_linecap="round"),
            ellipse(336, 150, 26, 14, fill="#FF8FA0", stroke="#D94C6C", stroke_width=3,
                    transform="rotate(28 336 150)"),
            ellipse(382, 150, 26, 14, fill="#FF8FA0", stroke="#D94C6C", stroke_width=3,
                    transform="rotate(-28 382 150)"),
            ellipse(338, 151, 12, 5, fill="#D94C6C", fill_opacity=0.5, transform="rotate(28 338 151)"),
            ellipse(380, 151, 12, 5, fill="#D94C6C", fill_opacity=0.5, transform="rotate(-28 380 151)"),
            circle(359, 162, 11, fill="#FF7A8A", stroke="#D94C6C", stroke_width=3),
            path(star_path(34, 16, tip=0.2, notch=0.2, cx=228, cy=224), fill="#FFFFFF",
                 fill_opacity=0.9),
            rect(276, 226, 50, 10, 5, fill="#FFFFFF", fill_opacity=0.7),
            rect(276, 244, 34, 10, 5, fill="#FFFFFF", fill_opacity=0.5),
            path("M180 120Q200 110 230 112", fill="none", stroke="#FFFFFF", stroke_width=6,
                 stroke_linecap="round", stroke_opacity=0.7),
        ], transform="rotate(-6 300 188)"),
    ]
    return scene(103, "#2A3F86", "#6A4FC2", "#4A5FC2", body, defs, (300, 316, 150, 14))


def water_bottle():
    defs = [lg("bottle", "#E8FBFF", "#B8EEF8", 1, 0), lg("water", "#6FE0F2", "#23A8D8"),
            lg("cap", "#FF8A7A", "#E2566A", 1, 0)]
    body = [
        rect(262, 66, 76, 44, 12, fill="url(#cap)", stroke="#B83A55", stroke_width=3),
        path("M322 74Q348 74 348 96", fill="none", stroke="#B83A55", stroke_width=6, stroke_linecap="round"),
        path("M250 124Q250 108 266 108H334Q350 108 350 124L356 150Q360 170 360 190V330"
             "Q360 350 340 350H260Q240 350 240 330V190Q240 170 244 150Z",
             fill="url(#bottle)", stroke="#7FC4D8", stroke_width=3),
        path("M246 200Q300 188 354 200V330Q354 344 340 344H260Q246 344 246 330Z", fill="url(#water)",
             fill_opacity=0.9),
        rect(240, 236, 120, 46, 0, fill="#FFFFFF", fill_opacity=0.85),
        path(star_path(16, 7, tip=0.2, notch=0.2, cx=300, cy=260), fill=GOLD, stroke=GOLD_LINE,
             stroke_width=2),
        path("M256 140V320", stroke="#FFFFFF", stroke_width=8, stroke_linecap="round", stroke_opacity=0.6),
        circle(330, 310, 6, fill="#FFFFFF", fill_opacity=0.6),
        circle(318, 320, 3.5, fill="#FFFFFF", fill_opacity=0.6),
    ]
    body.append(path("M430 150Q452 182 452 196Q452 216 430 216Q408 216 408 196Q408 182 430 150Z",
                     fill="#88E9F2", stroke="#FFFFFF", stroke_width=3))
    body.append(path("M170 220Q186 244 186 254Q186 270 170 270Q154 270 154 254Q154 244 170 220Z",
                     fill="#88E9F2", stroke="#FFFFFF", stroke_width=3, fill_opacity=0.8))
    return scene(104, "#DDFBF6", "#8FE3E0", "#C6F6F0", body, defs, (300, 352, 90, 12))


def ticket_pair():
    defs = [lg("t1", "#FF7A8A", "#E2476A", 1, 1), lg("t2", "#4FD9F5", "#1E8FD0", 1, 1)]
    body = [ticket_shape(140, 120, 260, 120, "t2", 84, -14),
            ticket_shape(200, 170, 260, 120, "t1", 84, 8)]
    for x, y, r in ((150, 310, 14), (480, 120, 12), (110, 150, 10)):
        body.append(path(star_path(r, r * 0.5, tip=0.2, notch=0.2, cx=x, cy=y), fill=GOLD,
                         stroke=GOLD_LINE, stroke_width=2))
    return scene(105, "#F1E4FF", "#C9A9F2", "#E2CCFF", body, defs, (320, 330, 180, 16))


def backpack():
    defs = [lg("pack", "#4FD9F5", "#1E8FD0", 1, 1), lg("pocket", "#2FB8E8", "#1577B8")]
    body = [
        path("M262 96Q262 66 300 66Q338 66 338 96", fill="none", stroke="#1566A0", stroke_width=14,
             stroke_linecap="round"),
        # Straps behind.
        rect(200, 130, 28, 170, 14, fill="#1566A0"),
        rect(372, 130, 28, 170, 14, fill="#1566A0"),
        path("M210 150Q206 96 300 92Q394 96 390 150V316Q390 344 362 344H238Q210 344 210 316Z",
             fill="url(#pack)", stroke="#12609A", stroke_width=3),
        path("M232 122Q300 100 368 122", fill="none", stroke="#FFFFFF", stroke_width=5,
             stroke_linecap="round", stroke_opacity=0.6),
        # Zip line and pull.
        path("M226 190Q300 176 374 190", fill="none", stroke="#12609A", stroke_width=4),
        circle(340, 186, 6, fill=GOLD, stroke=GOLD_LINE, stroke_width=2),
        # Front pocket with a star badge.
        rect(238, 226, 124, 96, 22, fill="url(#pocket)", stroke="#12609A", stroke_width=3),
        path("M238 256H362", stroke="#12609A", stroke_width=3),
        circle(300, 290, 22, fill=GOLD, stroke=GOLD_LINE, stroke_width=2.5),
        path(star_path(14, 7, tip=0.2, notch=0.2, cx=300, cy=292), fill="#FFFFFF"),
        rect(196, 260, 14, 50, 6, fill="#FF8A7A", stroke="#B83A55", stroke_width=2),
    ]
    return scene(106, "#FFF4CC", "#FFD36B", "#FFE69A", body, defs, (300, 350, 120, 12))


CONTENTS = [coffee, bubble_tea, bakery_bun, movie_ticket, sneakers, phone_plan, fruit_basket,
            book, popcorn, bicycle, suitcase, concert]
PRIZES = [headphones, plush_star, gift_card, water_bottle, ticket_pair, backpack]


def main():
    os.makedirs(OUT, exist_ok=True)
    for i, make in enumerate(CONTENTS, 1):
        write(os.path.join(OUT, f"content-{i}.svg"), make())
    for i, make in enumerate(PRIZES, 1):
        write(os.path.join(OUT, f"prize-{i}.svg"), make())


if __name__ == "__main__":
    main()
