"""Pieces of the star-picking screen in 720-profile pixels: the basket panel and
its slots, the two kinds of caught item, the gold star that is thrown, the
meteor, the tap ring, the celebration burst and the panels of the tips.

Every piece is drawn around its own centre unless its docstring says otherwise.
"""

from art_intro import basket, gift_box, gift_gradients
from art_ui import round_button
from artlib import (ACCENT, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW, NAVY_GLASS,
                    circle, ellipse, glossy_star, group, linear, n, path, polar, radial, rect, sparkle,
                    star_path)


def glass_panel(w, h, radius=24):
    """Navy glass of w x h centred on (0, 0): #0E1B4D at 88 %, a 2 px cyan border at
    60 %, a soft sheen over the top and a bright hairline just inside the top edge."""
    x, y = -w / 2, -h / 2
    defs = [
        linear("shine", 0, 0, 0, 1, [(0, "#FFFFFF", 0.13), (0.6, "#FFFFFF", 0.03), (1, "#FFFFFF", 0)]),
        linear("edge", 0, 0, 1, 0, [(0, "#FFFFFF", 0), (0.5, "#FFFFFF", 0.35), (1, "#FFFFFF", 0)]),
    ]
    body = [
        rect(x + 1, y + 1, w - 2, h - 2, radius, fill=NAVY_GLASS, fill_opacity=0.88),
        rect(x + 3, y + 3, w - 6, min(140, h * 0.35), radius - 2, fill="url(#shine)"),
        rect(x + 50, y + 4, w - 100, 2, 1, fill="url(#edge)"),
        rect(x + 1, y + 1, w - 2, h - 2, radius, fill="none", stroke=ACCENT, stroke_opacity=0.6,
             stroke_width=2),
    ]
    return f"{n(x)} {n(y)} {n(w)} {n(h)}", defs, body


def basket_panel():
    """The basket panel, 660 x 980: the glass with a title ribbon of small stars
    under the title's place (the title itself is a text field of the layout)."""
    view, defs, body = glass_panel(660, 980)
    defs.append(linear("rule", 0, 0, 1, 0, [(0, ACCENT, 0), (0.5, ACCENT, 0.7), (1, ACCENT, 0)]))
    body += [
        # A thin glowing rule under the title and the counter.
        rect(-270, -352, 540, 2, 1, fill="url(#rule)"),
    ]
    for x, r in ((-170, 9), (170, 9), (-205, 6), (205, 6)):
        body.append(path(star_path(r, r * 0.45, tip=0.15, notch=0.1, cx=x, cy=-424), fill=GOLD,
                         fill_opacity=0.9 if r > 7 else 0.6))
    return view, defs, body


def slot_empty():
    """An empty slot, 136 px: dim glass with a faint dashed star outline."""
    defs = [linear("g", 0, 0, 0, 1, [(0, "#FFFFFF", 0.08), (1, "#FFFFFF", 0.02)])]
    body = [
        rect(-66, -66, 132, 132, 20, fill="url(#g)", stroke="#88E9F2", stroke_opacity=0.28,
             stroke_width=2),
        path(star_path(34, 16, tip=0.2, notch=0.15, cy=3), fill="none", stroke="#B8C4E8",
             stroke_opacity=0.38, stroke_width=2.5, stroke_dasharray="7 6", stroke_linejoin="round"),
    ]
    return "-68 -68 136 136", defs, body


def slot_filled():
    """A filled slot's frame, 136 px: brighter glass with a cyan rim and a soft inner glow."""
    defs = [
        linear("g", 0, 0, 0, 1, [(0, "#2A4FA8", 0.75), (1, "#13245A", 0.85)]),
        radial("glow", 0, 6, 64, [(0, "#88E9F2", 0.35), (0.7, "#88E9F2", 0.08), (1, "#88E9F2", 0)]),
        linear("hi", 0, 0, 0, 1, [(0, "#FFFFFF", 0.5), (0.4, "#FFFFFF", 0)]),
    ]
    body = [
        rect(-66, -66, 132, 132, 20, fill="url(#g)"),
        circle(0, 6, 64, fill="url(#glow)"),
        rect(-66, -66, 132, 132, 20, fill="none", stroke=ACCENT, stroke_opacity=0.85, stroke_width=2.5),
        rect(-62.5, -62.5, 125, 125, 17, fill="none", stroke="url(#hi)", stroke_width=1),
    ]
    return "-68 -68 136 136", defs, body


def _gold_star_defs(prefix, cx, cy, r):
    return [radial(f"{prefix}body", cx - r * 0.25, cy - r * 0.35, r * 1.2,
                   [(0, GOLD_HIGHLIGHT), (0.45, GOLD), (1, GOLD_SHADOW)])]


def item_content():
    """A content item, 112 px: a glowing golden star on a little cream scroll."""
    defs = [
        linear("paper", 0, 0, 0, 1, [(0, "#FFF8E4"), (1, "#F2DDB0")]),
        linear("roll", 0, 0, 0, 1, [(0, "#F6E2B6"), (0.5, "#FFF8E4"), (1, "#D9B97E")]),
        radial("glow", 0, -4, 40, [(0, GOLD, 0.75), (0.5, GOLD, 0.3), (1, GOLD, 0)]),
    ] + _gold_star_defs("s", 0, -4, 24)
    body = [group([
        # Scroll: the sheet, then a roll at each end.
        rect(-38, -40, 76, 84, 6, fill="url(#paper)", stroke="#B8894A", stroke_width=2),
        rect(-44, -50, 88, 14, 7, fill="url(#roll)", stroke="#B8894A", stroke_width=2),
        rect(-44, 38, 88, 14, 7, fill="url(#roll)", stroke="#B8894A", stroke_width=2),
        rect(-22, 22, 44, 4, 2, fill="#C9A66A", fill_opacity=0.8),
        rect(-16, 29, 32, 4, 2, fill="#C9A66A", fill_opacity=0.6),
        *glossy_star(24, 12, -4, 40, (-5, -15, 2.6, 6), glow_cy=-4),
    ], transform="rotate(-6)")]
    body += [sparkle(40, -42, 8, GOLD_HIGHLIGHT), sparkle(-44, 20, 6, "#FFFFFF")]
    return "-56 -56 112 112", defs, body


def item_prize():
    """A prize, 112 px: a pink gift box with a gold ribbon and bow in a pink glow."""
    defs = [
        radial("halo", 0, 4, 54, [(0, "#FF9DB0", 0.5), (0.7, "#FF9DB0", 0.15), (1, "#FF9DB0", 0)]),
    ] + gift_gradients()
    body = [
        circle(0, 4, 54, fill="url(#halo)"),
        *gift_box((-32, -4, 64, 48), (-37, -19, 74, 18), (13, 14), 5, 2, 1.5),
        path("M0 -20Q-14 -42 -27 -35Q-33 -28 -22 -24Q-11 -19 0 -20Z", fill="url(#ribbon)",
             stroke=GOLD_LINE, stroke_width=2, stroke_linejoin="round"),
        path("M0 -20Q14 -42 27 -35Q33 -28 22 -24Q11 -19 0 -20Z", fill="url(#ribbon)",
             stroke=GOLD_LINE, stroke_width=2, stroke_linejoin="round"),
        ellipse(0, -21, 6, 5, fill=GOLD, stroke=GOLD_LINE, stroke_width=2),
        path("M-26 6Q-26 1 -21 1", fill="none", stroke="#FFFFFF", stroke_width=3,
             stroke_linecap="round", stroke_opacity=0.6),
        sparkle(38, -36, 8, GOLD_HIGHLIGHT), sparkle(-42, -30, 6, "#FFFFFF"),
        sparkle(42, 30, 5, GOLD_HIGHLIGHT),
    ]
    return "-56 -56 112 112", defs, body


def gold_star():
    """The caught and thrown star, 64 px: a plump golden star, 44 px, in a warm glow."""
    defs = [
        radial("glow", 0, 0, 32, [(0, "#FFE27A", 0.8), (0.45, GOLD, 0.35), (1, GOLD, 0)]),
    ] + _gold_star_defs("s", 0, 1, 22)
    body = glossy_star(22, 11.5, 1.5, 32, (-4, -8, 2.4, 5.4), stroke_width=1.8)
    return "-32 -32 64 64", defs, body


def meteor():
    """A meteor, 270 px: the bright head at (0, 0), a white-to-cyan streak trailing to
    the right (+x). It flies right to left; the app turns it along its path."""
    defs = [
        linear("tail", 0, 0, 1, 0, [(0, "#FFFFFF", 0.95), (0.15, "#C0F2FB", 0.8),
                                    (0.5, "#88E9F2", 0.35), (1, "#22AEE9", 0)]),
        linear("haze", 0, 0, 1, 0, [(0, "#88E9F2", 0.45), (0.4, "#22AEE9", 0.15), (1, "#22AEE9", 0)]),
        radial("head", 0, 0, 16, [(0, "#FFFFFF", 1), (0.35, "#FFFFFF", 0.9), (0.6, "#C0F2FB", 0.45),
                                  (1, "#88E9F2", 0)]),
    ]
    body = [
        # A wide faint haze, the tapering streak, then a thin hot core.
        path("M0 -14L262 -3Q267 0 262 3L0 14Z", fill="url(#haze)"),
        path("M0 -7L258 -1.2Q261 0 258 1.2L0 7Z", fill="url(#tail)"),
        path("M0 -2.6L160 -0.5L160 0.5L0 2.6Z", fill="#FFFFFF", fill_opacity=0.9),
        circle(0, 0, 17, fill="url(#head)"),
        circle(0, 0, 6, fill="#FFFFFF"),
    ]
    return "-18 -18 288 36", defs, body


def tap_ring():
    """The tap mark's ring, 120 px: a glowing cyan ring, thicker than it looks."""
    defs = []
    body = [
        circle(0, 0, 50, fill="none", stroke=ACCENT, stroke_opacity=0.25, stroke_width=14),
        circle(0, 0, 50, fill="none", stroke="#88E9F2", stroke_opacity=0.6, stroke_width=6),
        circle(0, 0, 50, fill="none", stroke="#FFFFFF", stroke_opacity=0.9, stroke_width=2),
    ]
    return "-60 -60 120 120", defs, body


def tap_spot():
    """The tap mark's bright spot, 60 px."""
    defs = [radial("g", 0, 0, 30, [(0, "#FFFFFF", 1), (0.25, "#FFFFFF", 0.85), (0.5, "#C0F2FB", 0.4),
                                   (1, ACCENT, 0)])]
    return "-30 -30 60 60", defs, [circle(0, 0, 30, fill="url(#g)")]


def burst():
    """A celebration star burst, 420 px: sixteen soft gold rays around a warm glow."""
    defs = [
        radial("glow", 0, 0, 210, [(0, "#FFF4B8", 0.8), (0.3, GOLD, 0.35), (0.7, GOLD, 0.08), (1, GOLD, 0)]),
        radial("ray", 0, 0, 210, [(0, GOLD_HIGHLIGHT, 0.7), (0.5, GOLD, 0.35), (1, GOLD, 0)]),
    ]
    body = [circle(0, 0, 210, fill="url(#glow)")]
    for i in range(16):
        angle = i * 22.5
        length = 205 if i % 2 == 0 else 150
        half = 7 if i % 2 == 0 else 5
        tip = polar(length, angle)
        left = polar(30, angle - half)
        right = polar(30, angle + half)
        body.append(path(f"M{n(left[0])} {n(left[1])}L{n(tip[0])} {n(tip[1])}L{n(right[0])} {n(right[1])}Z",
                         fill="url(#ray)"))
    for x, y, r in ((-150, -110, 14), (160, -80, 11), (-120, 130, 10), (140, 140, 13), (0, -190, 9)):
        body.append(sparkle(x, y, r, GOLD_HIGHLIGHT))
    return "-210 -210 420 420", defs, body


def toast():
    """The toast's pill, 560 x 96: navy glass with a cyan rim and a small star at the left."""
    defs = [linear("shine", 0, 0, 0, 1, [(0, "#FFFFFF", 0.14), (0.5, "#FFFFFF", 0.02), (1, "#FFFFFF", 0)])]
    body = [
        rect(-279, -47, 558, 94, 47, fill=NAVY_GLASS, fill_opacity=0.88),
        rect(-275, -44, 550, 44, 42, fill="url(#shine)"),
        rect(-279, -47, 558, 94, 47, fill="none", stroke=ACCENT, stroke_opacity=0.6, stroke_width=2),
        path(star_path(13, 6, tip=0.2, notch=0.15, cx=-236, cy=1), fill=GOLD),
        sparkle(236, -2, 10, "#C0F2FB"),
    ]
    return "-280 -48 560 96", defs, body


def info():
    """The notice tip's icon, 110 px: a round golden bell-star with a small exclamation mark."""
    defs = [
        radial("glow", 0, 0, 56, [(0, GOLD, 0.4), (0.6, GOLD, 0.12), (1, GOLD, 0)]),
        linear("disc", 0, 0, 0, 1, [(0, "#FFE98F"), (0.5, GOLD), (1, GOLD_SHADOW)]),
    ]
    body = [
        circle(0, 0, 56, fill="url(#glow)"),
        circle(0, 0, 34, fill="url(#disc)", stroke=GOLD_LINE, stroke_width=3),
        circle(0, 0, 28, fill="none", stroke="#FFF4B8", stroke_width=2, stroke_opacity=0.8),
        rect(-4.5, -20, 9, 26, 4.5, fill="#7A3E00"),
        circle(0, 15, 5, fill="#7A3E00"),
        sparkle(40, -34, 9, GOLD_HIGHLIGHT), sparkle(-42, 28, 7, "#C0F2FB"),
    ]
    return "-60 -60 120 120", defs, body


def _ghost_button(pressed):
    """A secondary pill, 260 x 84: navy glass with a cyan rim; pressed, it lights up."""
    top, bottom = ("#2E56B8", "#1A3380") if pressed else ("#1F3680", "#0E1B4D")
    defs = [
        linear("fill", 0, 0, 0, 1, [(0, top, 0.95), (1, bottom, 0.95)]),
        linear("hi", 0, 0, 0, 1, [(0, "#FFFFFF", 0.7 if pressed else 0.5), (0.5, "#FFFFFF", 0.1),
                                  (1, "#FFFFFF", 0)]),
    ]
    body = [
        rect(-129, -41, 258, 82, 41, fill="url(#fill)", stroke=ACCENT, stroke_width=2.5,
             stroke_opacity=1 if pressed else 0.8),
        rect(-126.5, -38.5, 253, 77, 38.5, fill="none", stroke="url(#hi)", stroke_width=1),
    ]
    if pressed:
        defs.append(radial("bloom", 0, 0, 1, [(0, ACCENT, 0.45), (1, ACCENT, 0)],
                           transform="matrix(120 0 0 36 0 2)"))
        body.insert(1, ellipse(0, 2, 120, 36, fill="url(#bloom)"))
    return "-130 -42 260 84", defs, body


def back():
    """The back button, 72 px: the round navy button with a white chevron pointing left."""
    return round_button(path("M6 -14L-8 0L6 14", stroke="#FFFFFF", stroke_width=6, stroke_linecap="round",
                             stroke_linejoin="round", fill="none"))


def success_panel():
    """The success tips' panel, 620 x 560."""
    return glass_panel(620, 560)


def form_panel():
    """The claim form's panel, 640 x 860."""
    return glass_panel(640, 860)


def form_panel_short():
    """The short claim form's panel, 640 x 544: the full one without the two postal
    rows (316 px)."""
    return glass_panel(640, 544)


def outputs():
    """(file name, viewBox, defs, body) for each piece."""
    pieces = [("bag", lambda: basket(badge=False)), ("basket-panel", basket_panel), ("slot-empty", slot_empty), ("slot-filled", slot_filled),
              ("item-content", item_content), ("item-prize", item_prize), ("gold-star", gold_star),
              ("meteor", meteor), ("tap-ring", tap_ring), ("tap-spot", tap_spot), ("burst", burst),
              ("toast", toast), ("info", info), ("success-panel", success_panel),
              ("button-ghost", lambda: _ghost_button(False)), ("button-ghost-pressed", lambda: _ghost_button(True)),
              ("back", back), ("form-panel", form_panel),
              ("form-panel-short", form_panel_short)]
    return [(f"{name}.svg",) + make() for name, make in pieces]
