"""Layers of the three intro-page illustrations.

Each layer is its own symbol so the timeline can move it. Layers of one page
that move together share an origin: the phone, its shake lines and the hand
are all drawn around the phone's centre; the finger's origin is its fingertip,
so placing it on the ripple's centre makes it touch the ripple.
"""

from artlib import (ACCENT, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW, circle, ellipse,
                    group, line, linear, n, path, polar, pt, radial, rect, sparkle, star_path)

SKIN = "#FFD3B4"
SKIN_SHADE = "#F4B48E"
SKIN_LINE = "#C9805C"
SLEEVE = "#23CBF2"
SLEEVE_SHADE = "#1592BC"


def tiny_star(x, y, r, colour="#FFFFFF", opacity=1.0):
    return path(star_path(r, r * 0.45, tip=0.1, notch=0.1, cx=x, cy=y), fill=colour,
                fill_opacity=opacity if opacity != 1 else None)


# ------------------------------------------------------------------ page 1

def phone():
    defs = [
        linear("case", 0, 0, 1, 1, [(0, "#7F8FF0"), (0.5, "#5667D6"), (1, "#3B47A8")]),
        linear("sky", 0, 0, 0, 1, [(0, "#070F2E"), (0.55, "#13245A"), (1, "#2A3F86")]),
        radial("moon", -40, -100, 26, [(0, GOLD_HIGHLIGHT), (1, GOLD)]),
        radial("pick", 6, 68, 34, [(0, GOLD, 0.55), (0.5, GOLD, 0.2), (1, GOLD, 0)]),
        linear("sheen", 0, 0, 1, 1, [(0, "#FFFFFF", 0.22), (0.45, "#FFFFFF", 0.05),
                                     (0.46, "#FFFFFF", 0), (1, "#FFFFFF", 0)]),
        radial("halo", 0, 0, 200, [(0, "#88E9F2", 0.25), (0.7, "#88E9F2", 0.08), (1, "#88E9F2", 0)],
               transform="matrix(0.75 0 0 1 0 0)"),
    ]
    stars = [(-52, -40, 4), (48, -112, 3.5), (30, -58, 5), (-20, -128, 3), (58, 6, 3),
             (-60, 36, 3.5), (10, 40, 2.5), (-30, 78, 2.5), (52, 88, 3)]
    body = [
        ellipse(0, 0, 150, 200, fill="url(#halo)"),
        # Case, with a side button and a darker rim.
        rect(104, -96, 8, 40, 4, fill="#3B47A8"),
        rect(-106, -184, 212, 368, 38, fill="url(#case)", stroke="#2E3888", stroke_width=3),
        rect(-98, -176, 196, 352, 31, fill="none", stroke="#FFFFFF", stroke_opacity=0.25,
             stroke_width=2),
        # Screen with a tiny night sky.
        rect(-88, -150, 176, 290, 14, fill="url(#sky)"),
        path("M-88 118Q-50 96 -8 112Q36 128 88 104V126Q88 140 74 140H-74Q-88 140 -88 126Z",
             fill="#0A1236"),
        circle(-40, -100, 16, fill="url(#moon)"),
        circle(-33, -106, 14, fill="#0B1538"),
    ]
    body += [tiny_star(x, y, r, "#FFFFFF", 0.9) for x, y, r in stars]
    body += [sparkle(40, -20, 9, GOLD_HIGHLIGHT), sparkle(-44, 0, 6, "#C0F2FB")]
    # A small golden star on screen, the one to be picked.
    body.append(circle(6, 68, 34, fill="url(#pick)"))
    body.append(path(star_path(20, 10, tip=0.25, notch=0.2, bulge=0.06, cx=6, cy=66),
                     fill=GOLD, stroke=GOLD_LINE, stroke_width=2, stroke_linejoin="round"))
    body += [
        # Glass sheen across the screen, speaker and camera.
        rect(-88, -150, 176, 290, 14, fill="url(#sheen)"),
        rect(-22, -168, 44, 7, 3.5, fill="#2E3888"),
        circle(36, -164.5, 4, fill="#2E3888"),
        rect(-26, 156, 52, 12, 6, fill="#FFFFFF", fill_opacity=0.35),
    ]
    return "-150 -210 300 420", defs, body


def shake_lines():
    body = []
    for side in (-1, 1):
        for i, (r, op, w) in enumerate(((150, 0.95, 7), (182, 0.65, 6), (214, 0.35, 5))):
            # Arcs centred on the phone, on both sides, a little above the middle.
            a0, a1 = (-28, 24) if side > 0 else (156, 208)
            x0, y0 = polar(r, a0)
            x1, y1 = polar(r, a1)
            sweep = 1 if side > 0 else 1
            body.append(path(f"M{pt(x0, y0 - 20)}A{n(r)} {n(r)} 0 0 {sweep} {pt(x1, y1 - 20)}",
                             fill="none", stroke="#88E9F2", stroke_opacity=op, stroke_width=w,
                             stroke_linecap="round"))
    # Small bursts at the top corners, as if the phone were jiggling.
    for side in (-1, 1):
        for dx, dy, length in ((0, 0, 26), (22, 16, 18)):
            x = side * (118 + dx)
            y = -200 + dy
            body.append(line(x, y, x + side * length * 0.7, y - length * 0.7, stroke=GOLD_HIGHLIGHT,
                             stroke_width=5, stroke_linecap="round"))
    body += [sparkle(-150, 150, 12, GOLD_HIGHLIGHT), sparkle(168, 120, 9, "#C0F2FB"),
             sparkle(150, -150, 7, "#FFFFFF", 0.8)]
    return "-240 -240 480 440", [], body


def hand():
    """A cartoon hand holding the phone from below: palm and cuff under the
    phone, the thumb over its left edge and curled fingers over its right."""
    defs = [
        linear("skin", 0, 0, 0, 1, [(0, SKIN), (1, SKIN_SHADE)]),
        linear("sleeve", 0, 0, 1, 0, [(0, SLEEVE), (1, SLEEVE_SHADE)]),
    ]
    body = [
        # Sleeve.
        path("M-70 262L-64 214Q0 196 64 214L70 262Z", fill="url(#sleeve)", stroke="#0F7FA6",
             stroke_width=3, stroke_linejoin="round"),
        path("M-66 222Q0 204 66 222", fill="none", stroke="#FFFFFF", stroke_opacity=0.5,
             stroke_width=3, stroke_linecap="round"),
        # Palm cupping the bottom of the phone.
        path("M-60 214Q-74 186 -98 150Q-112 126 -96 112Q-82 102 -68 118L-44 146"
             "Q0 136 56 142L100 110Q116 100 124 116Q130 130 116 148Q90 186 62 214Q0 200 -60 214Z",
             fill="url(#skin)", stroke=SKIN_LINE, stroke_width=3, stroke_linejoin="round"),
    ]
    # Four curled fingertips over the phone's right edge.
    for i, y in enumerate((-4, 32, 68, 104)):
        w = 30 - i * 2
        body.append(path(f"M104 {n(y)}Q{n(104 + w)} {n(y - 2)} {n(104 + w)} {n(y + 15)}"
                         f"Q{n(104 + w)} {n(y + 32)} 104 {n(y + 30)}Q92 {n(y + 30)} 92 {n(y + 15)}"
                         f"Q92 {n(y)} 104 {n(y)}Z",
                         fill="url(#skin)", stroke=SKIN_LINE, stroke_width=3, stroke_linejoin="round"))
        body.append(ellipse(99, y + 15, 5, 8, fill="#FFE8D8", fill_opacity=0.8))
    # Thumb over the left edge.
    body += [
        path("M-96 112Q-120 90 -112 62Q-104 40 -86 52Q-74 62 -72 84L-70 118Z", fill="url(#skin)",
             stroke=SKIN_LINE, stroke_width=3, stroke_linejoin="round"),
        ellipse(-90, 60, 7, 9, fill="#FFE8D8", fill_opacity=0.85, transform="rotate(-20 -90 60)"),
        path("M-40 176Q-10 168 20 176", fill="none", stroke=SKIN_LINE, stroke_opacity=0.5,
             stroke_width=2.5, stroke_linecap="round"),
    ]
    return "-150 -20 300 290", defs, body


# ------------------------------------------------------------------ page 2

def finger():
    """A pointing hand; its origin is the tip of the index finger, which points
    up and to the left. The rest of the hand lies below and to the right."""
    defs = [
        # One gradient in pixels for all parts, so the joins do not show.
        linear("skin", 0, 0, 170, 210, [(0, "#FFE6D2"), (0.55, SKIN), (1, SKIN_SHADE)],
               units="userSpaceOnUse"),
        linear("sleeve", 0, 0, 1, 0, [(0, SLEEVE), (1, SLEEVE_SHADE)]),
    ]
    body = [
        # Sleeve cuff at the wrist.
        path("M118 218L150 170L214 214L186 262Z", fill="url(#sleeve)", stroke="#0F7FA6",
             stroke_width=3, stroke_linejoin="round"),
        path("M152 178L208 216", stroke="#FFFFFF", stroke_opacity=0.5, stroke_width=3,
             stroke_linecap="round"),
    ]
    # The hand's parts overlap; their outlines go down first at double width
    # and the fills over them, so the hand has one outline.
    parts = [
        "M36 100Q42 78 66 80L120 90Q160 100 168 140Q172 170 148 196Q130 214 104 208"
        "L70 194Q44 182 44 160Z",                                   # fist
        "M44 116L-8 24Q-18 6 -4 -2Q10 -10 20 6L78 100Z",            # index finger
        "M110 98Q102 60 124 52Q144 48 148 70L154 118Z",             # thumb
    ]
    knuckles = [(54, 140, 17, 15), (60, 171, 16, 14), (84, 197, 18, 12)]
    body += [path(d, fill=SKIN_LINE, stroke=SKIN_LINE, stroke_width=6, stroke_linejoin="round")
             for d in parts]
    body += [ellipse(x, y, rx, ry, fill=SKIN_LINE, stroke=SKIN_LINE, stroke_width=6)
             for x, y, rx, ry in knuckles]
    body += [path(d, fill="url(#skin)") for d in parts]
    body += [ellipse(x, y, rx, ry, fill="url(#skin)") for x, y, rx, ry in knuckles]
    body += [
        # Creases between the curled fingers and at the finger joint.
        path("M44 156Q58 158 70 154", fill="none", stroke=SKIN_LINE, stroke_width=2.5,
             stroke_linecap="round"),
        path("M52 186Q66 188 78 184", fill="none", stroke=SKIN_LINE, stroke_width=2.5,
             stroke_linecap="round"),
        path("M46 122Q58 126 70 124", fill="none", stroke=SKIN_LINE, stroke_width=2.5,
             stroke_linecap="round", stroke_opacity=0.7),
        path("M112 100Q120 112 132 114", fill="none", stroke=SKIN_LINE, stroke_width=2.5,
             stroke_linecap="round", stroke_opacity=0.6),
        path("M14 50Q24 44 32 48", fill="none", stroke=SKIN_LINE, stroke_opacity=0.55,
             stroke_width=2.5, stroke_linecap="round"),
        # Fingernail and a soft highlight on the back of the hand.
        path("M-2 8Q4 0 12 4L8 16Q2 18 -2 8Z", fill="#FFF2EA", fill_opacity=0.9),
        ellipse(118, 132, 14, 24, fill="#FFFFFF", fill_opacity=0.16, transform="rotate(-30 118 132)"),
    ]
    return "-20 -20 240 290", defs, body


def tap_ripple():
    defs = [radial("core", 0, 0, 40, [(0, "#FFFFFF", 0.95), (0.35, "#C0F2FB", 0.6),
                                      (1, ACCENT, 0)])]
    body = [circle(0, 0, 40, fill="url(#core)")]
    for r, op, w in ((52, 0.9, 6), (82, 0.55, 5), (112, 0.28, 4)):
        body.append(circle(0, 0, r, fill="none", stroke=ACCENT, stroke_opacity=op * 0.45,
                           stroke_width=w * 3))
        body.append(circle(0, 0, r, fill="none", stroke="#C0F2FB", stroke_opacity=op,
                           stroke_width=w))
    body += [sparkle(0, -84, 9, "#FFFFFF"), sparkle(74, 40, 7, GOLD_HIGHLIGHT),
             sparkle(-70, 44, 6, "#C0F2FB")]
    return "-130 -130 260 260", defs, body


def clock():
    defs = [
        linear("rim", 0, 0, 0, 1, [(0, "#FFE37D"), (0.5, GOLD), (1, GOLD_SHADOW)]),
        radial("face", -14, -20, 80, [(0, "#FFFFFF"), (0.75, "#F2F5FF"), (1, "#D9E0F8")]),
        radial("halo", 0, 0, 110, [(0, GOLD, 0.3), (0.7, GOLD, 0.1), (1, GOLD, 0)]),
    ]
    body = [circle(0, 0, 110, fill="url(#halo)")]
    # Bells, hammer and feet.
    for side in (-1, 1):
        body.append(path(f"M{n(side * 44)} -78L{n(side * 56)} -66", stroke=GOLD_LINE,
                         stroke_width=6, stroke_linecap="round"))
        body.append(path(f"M{n(side * 30)} -80Q{n(side * 40)} -112 {n(side * 70)} -96"
                         f"Q{n(side * 76)} -80 {n(side * 62)} -62Z", fill="url(#rim)",
                         stroke=GOLD_LINE, stroke_width=3, stroke_linejoin="round"))
        body.append(path(f"M{n(side * 52)} 66L{n(side * 66)} 88", stroke=GOLD_LINE,
                         stroke_width=8, stroke_linecap="round"))
    body += [
        rect(-5, -98, 10, 16, 3, fill=GOLD_LINE),
        circle(0, -100, 8, fill="url(#rim)", stroke=GOLD_LINE, stroke_width=2.5),
        circle(0, 0, 78, fill="url(#rim)", stroke=GOLD_LINE, stroke_width=3),
        circle(0, 0, 64, fill="url(#face)", stroke="#C98A10", stroke_width=2),
    ]
    for i in range(12):
        a = i * 30 - 90
        big = i % 3 == 0
        x0, y0 = polar(54 if big else 56, a)
        x1, y1 = polar(60, a)
        body.append(line(x0, y0, x1, y1, stroke="#5667D6" if big else "#A7B2E8",
                         stroke_width=4 if big else 2.5, stroke_linecap="round"))
    body += [
        # Cheeks and a small smile make the clock friendly.
        ellipse(-32, 22, 8, 5, fill="#FF9AA6", fill_opacity=0.6),
        ellipse(32, 22, 8, 5, fill="#FF9AA6", fill_opacity=0.6),
        path("M-10 30Q0 38 10 30", fill="none", stroke="#3A3F66", stroke_width=3,
             stroke_linecap="round"),
        # Hands at ten past ten, with a bright cyan centre.
        line(0, 0, -26, -20, stroke="#2E3888", stroke_width=6, stroke_linecap="round"),
        line(0, 0, 30, -36, stroke="#2E3888", stroke_width=4.5, stroke_linecap="round"),
        circle(0, 0, 7, fill=ACCENT, stroke="#2E3888", stroke_width=2.5),
        # Glassy highlight.
        path("M-50 -30Q-40 -52 -16 -58", fill="none", stroke="#FFFFFF", stroke_width=6,
             stroke_linecap="round", stroke_opacity=0.8),
    ]
    return "-112 -120 224 226", defs, body


# ------------------------------------------------------------------ page 3

def basket(badge=True):
    """A round woven basket with a glowing rim and a gold badge on the front.

    The badge's centre is at (0, 52), radius 34: the app writes the count there.
    Without `badge` the front is plain weave (the bag button has a badge of its own).
    """
    defs = [
        radial("halo", 0, 0, 1, [(0, "#FFE27A", 0.6), (0.5, "#FFE27A", 0.2), (1, "#FFE27A", 0)],
               transform="matrix(190 0 0 110 0 -60)"),
        linear("weave", 0, 0, 0, 1, [(0, "#E8B26A"), (0.6, "#C9873E"), (1, "#9C6027")]),
        linear("inside", 0, 0, 0, 1, [(0, "#5A3416"), (1, "#8A5524")]),
        linear("rim", 0, 0, 0, 1, [(0, "#FFF4B8"), (0.5, "#FFD84A"), (1, "#E8A415")]),
        linear("badge", 0, 0, 0, 1, [(0, "#FFE98F"), (0.5, GOLD), (1, GOLD_SHADOW)]),
        radial("bglow", 0, 52, 52, [(0, GOLD, 0.55), (1, GOLD, 0)]),
        radial("star", -6, -10, 40, [(0, GOLD_HIGHLIGHT), (0.5, GOLD), (1, GOLD_SHADOW)]),
    ]
    bowl = ("M-150 -44Q-146 60 -96 104Q-52 132 0 132Q52 132 96 104Q146 60 150 -44"
            "A150 36 0 0 1 -150 -44Z")
    def rim(half):
        """Half of the glowing rim: the back is drawn behind the stars, the front over them."""
        sweep_from, sweep_to = ((-1, 1) if half == "back" else (1, -1))
        def arc(rx, ry, cy):
            return (f"M{n(sweep_from * rx)} {n(cy)}A{n(rx)} {n(ry)} 0 0 1 {n(sweep_to * rx)} {n(cy)}")
        return [
            path(arc(152, 38, -44), fill="none", stroke="url(#rim)", stroke_width=12),
            path(arc(150, 36, -46), fill="none", stroke="#FFFFFF", stroke_width=2.5,
                 stroke_opacity=0.7),
        ]

    body = [
        ellipse(0, -60, 190, 110, fill="url(#halo)"),
        # The opening: dark inside, the back of the rim, then golden stars piled up.
        ellipse(0, -44, 156, 40, fill="none", stroke="#FFE27A", stroke_width=22,
                stroke_opacity=0.3),
        ellipse(0, -44, 150, 36, fill="url(#inside)"),
    ] + rim("back")
    for x, y, r, rot in ((-76, -70, 30, -12), (8, -96, 38, 8), (82, -72, 30, 20),
                         (-34, -56, 24, 30), (48, -54, 24, -8)):
        body.append(group([
            path(star_path(r, r * 0.55, tip=0.28, notch=0.22, bulge=0.06), fill="url(#star)",
                 stroke=GOLD_LINE, stroke_width=2.5, stroke_linejoin="round"),
            ellipse(-r * 0.12, -r * 0.5, r * 0.08, r * 0.2, fill="#FFFFFF", fill_opacity=0.7),
        ], transform=f"translate({n(x)} {n(y)}) rotate({rot})"))
    body += [
        path(bowl, fill="url(#weave)", stroke="#7E4A1C", stroke_width=3, stroke_linejoin="round"),
    ]
    # Weave: curved horizontal reeds and staggered vertical stakes.
    rows = [-18, 12, 42, 72, 100]
    for i, y in enumerate(rows):
        half = 150 - (y + 44) ** 2 / 200
        body.append(path(f"M{n(-half + 6)} {n(y)}Q0 {n(y + 30)} {n(half - 6)} {n(y)}", fill="none",
                         stroke="#8A5524", stroke_width=3, stroke_linecap="round",
                         stroke_opacity=0.8))
        body.append(path(f"M{n(-half + 10)} {n(y - 7)}Q0 {n(y + 22)} {n(half - 10)} {n(y - 7)}",
                         fill="none", stroke="#F4CD8A", stroke_width=2.5, stroke_linecap="round",
                         stroke_opacity=0.6))
    for i in range(-5, 6):
        x = i * 26
        x_bottom = x * 0.66
        y_top = -24 + abs(i) * 2
        body.append(path(f"M{n(x)} {n(y_top)}Q{n(x * 0.92)} 70 {n(x_bottom)} {n(126 - abs(i) * 4)}",
                         fill="none", stroke="#7E4A1C", stroke_width=2, stroke_opacity=0.45))
    body += rim("front")
    if not badge:
        return "-200 -170 400 320", defs, body
    body += [
        # Badge for the count.
        circle(0, 52, 52, fill="url(#bglow)"),
        circle(0, 52, 34, fill="url(#badge)", stroke=GOLD_LINE, stroke_width=3),
        circle(0, 52, 28, fill="none", stroke="#FFF4B8", stroke_width=2, stroke_opacity=0.8),
        path("M-18 36Q-6 28 8 30", fill="none", stroke="#FFFFFF", stroke_width=4,
             stroke_linecap="round", stroke_opacity=0.7),
    ]
    return "-200 -170 400 320", defs, body


def gift_gradients():
    """The pink box, the lid and the golden ribbon of a gift box (gradients "box", "lid", "ribbon")."""
    return [
        linear("box", 0, 0, 1, 0, [(0, "#FF9DB0"), (0.6, "#F26A86"), (1, "#D94C6C")]),
        linear("lid", 0, 0, 0, 1, [(0, "#FFB3C2"), (1, "#F27690")]),
        linear("ribbon", 0, 0, 1, 0, [(0, "#FFF0A8"), (0.5, GOLD), (1, GOLD_SHADOW)]),
    ]


def gift_box(box, lid, ribbons, radius, stroke_width, ribbon_stroke_width):
    """A gift box with its lid, (x, y, w, h) each, and a ribbon down the middle of
    each, `ribbons` wide (on the box, on the lid)."""
    out = [rect(*box, radius, fill="url(#box)", stroke="#B23A58", stroke_width=stroke_width),
           rect(*lid, radius, fill="url(#lid)", stroke="#B23A58", stroke_width=stroke_width)]
    for (_x, y, _w, h), width in zip((box, lid), ribbons):
        out.append(rect(-width / 2, y, width, h, 0, fill="url(#ribbon)", stroke=GOLD_LINE,
                        stroke_width=ribbon_stroke_width))
    return out


def gift():
    defs = gift_gradients() + [
        radial("halo", 0, 0, 120, [(0, "#FF9DB0", 0.35), (0.7, "#FF9DB0", 0.1), (1, "#FF9DB0", 0)]),
    ]
    body = [
        circle(0, 10, 120, fill="url(#halo)"),
        # Box and lid, with the ribbon.
        *gift_box((-72, -14, 144, 110), (-84, -46, 168, 38), (28, 30), 10, 3, 2),
        rect(-72, -8, 144, 10, 0, fill="#B23A58", fill_opacity=0.35),
        # Bow.
        path("M0 -48Q-30 -92 -58 -76Q-70 -62 -48 -52Q-24 -44 0 -48Z", fill="url(#ribbon)",
             stroke=GOLD_LINE, stroke_width=3, stroke_linejoin="round"),
        path("M0 -48Q30 -92 58 -76Q70 -62 48 -52Q24 -44 0 -48Z", fill="url(#ribbon)",
             stroke=GOLD_LINE, stroke_width=3, stroke_linejoin="round"),
        path("M-4 -48Q-22 -30 -30 -14", fill="none", stroke=GOLD_LINE, stroke_width=8,
             stroke_linecap="round"),
        path("M4 -48Q22 -30 30 -14", fill="none", stroke=GOLD_LINE, stroke_width=8,
             stroke_linecap="round"),
        path("M-4 -48Q-22 -30 -30 -14", fill="none", stroke=GOLD, stroke_width=4,
             stroke_linecap="round"),
        path("M4 -48Q22 -30 30 -14", fill="none", stroke=GOLD, stroke_width=4,
             stroke_linecap="round"),
        ellipse(0, -50, 12, 10, fill=GOLD, stroke=GOLD_LINE, stroke_width=3),
        # Shine.
        path("M-60 6Q-60 -4 -50 -4", fill="none", stroke="#FFFFFF", stroke_width=5,
             stroke_linecap="round", stroke_opacity=0.6),
        path("M-74 -34Q-72 -40 -64 -40H-40", fill="none", stroke="#FFFFFF", stroke_width=4,
             stroke_linecap="round", stroke_opacity=0.6),
        sparkle(-92, -70, 10, GOLD_HIGHLIGHT), sparkle(90, -96, 8, "#FFFFFF"),
        sparkle(96, 40, 7, GOLD_HIGHLIGHT),
    ]
    return "-120 -120 240 240", defs, body


def card():
    defs = [
        linear("paper", 0, 0, 0, 1, [(0, "#FFFFFF"), (1, "#E4E9FA")]),
        linear("head", 0, 0, 1, 0, [(0, "#3FD6F7"), (1, "#1FA6DE")]),
        linear("pencil", 0, 0, 1, 0, [(0, "#FFE37D"), (1, GOLD_SHADOW)]),
    ]
    body = [
        group([
            # Shadow, card, header strip.
            rect(-104, -66, 216, 150, 16, fill="#000000", fill_opacity=0.25),
            rect(-110, -74, 216, 150, 16, fill="url(#paper)", stroke="#A7B2E8", stroke_width=2.5),
            path("M-110 -44V-58Q-110 -74 -94 -74H90Q106 -74 106 -58V-44Z", fill="url(#head)"),
            circle(-88, -59, 5, fill="#FFFFFF", fill_opacity=0.8),
            circle(-72, -59, 5, fill="#FFFFFF", fill_opacity=0.55),
            # A small golden star as the sender's badge.
            path(star_path(17, 9, tip=0.25, notch=0.2, cx=-74, cy=-8), fill=GOLD,
                 stroke=GOLD_LINE, stroke_width=2, stroke_linejoin="round"),
            # Lines of the form, each with a label stub and a field.
            rect(-48, -20, 60, 8, 4, fill="#B8C4E8"),
            rect(-48, -4, 130, 10, 5, fill="#DDE3F7", stroke="#B8C4E8", stroke_width=1.5),
            rect(-92, 20, 48, 8, 4, fill="#B8C4E8"),
            rect(-92, 34, 174, 10, 5, fill="#DDE3F7", stroke="#B8C4E8", stroke_width=1.5),
            rect(-40, 34, 70, 10, 5, fill=ACCENT, fill_opacity=0.6),
            # Confirm pill.
            rect(26, 54, 62, 16, 8, fill=GOLD, stroke=GOLD_LINE, stroke_width=1.5),
            path("M47 62L54 67L66 57", fill="none", stroke="#7E4A1C", stroke_width=3,
                 stroke_linecap="round", stroke_linejoin="round"),
        ], transform="rotate(-6)"),
        # Pencil writing on the card.
        group([
            rect(-9, -70, 18, 96, 3, fill="url(#pencil)", stroke=GOLD_LINE, stroke_width=2),
            rect(-9, -84, 18, 16, 4, fill="#FF9AA6", stroke="#D9607A", stroke_width=2),
            rect(-9, -72, 18, 5, 0, fill="#B8C4E8"),
            path("M-9 26L0 48L9 26Z", fill="#FFE3C4", stroke="#C9805C", stroke_width=2,
                 stroke_linejoin="round"),
            path("M-3.5 40L0 48L3.5 40Z", fill="#3A3F66"),
            line(-2, -62, -2, 20, stroke="#FFFFFF", stroke_width=3, stroke_opacity=0.5,
                 stroke_linecap="round"),
        ], transform="translate(84 2) rotate(28)"),
        sparkle(112, 56, 8, GOLD_HIGHLIGHT), sparkle(-118, 70, 7, "#C0F2FB"),
    ]
    return "-130 -120 270 220", defs, body


def glow():
    defs = [radial("g", 0, 0, 200, [(0, "#FFFFFF", 0.7), (0.25, "#FFFFFF", 0.42),
                                    (0.55, "#FFFFFF", 0.14), (0.8, "#FFFFFF", 0.03),
                                    (1, "#FFFFFF", 0)])]
    return "-200 -200 400 400", defs, [circle(0, 0, 200, fill="url(#g)")]


def outputs():
    """(file name, viewBox, defs, body) for each intro layer."""
    pieces = [("phone", phone), ("shake-lines", shake_lines), ("hand", hand),
              ("finger", finger), ("tap-ripple", tap_ripple), ("clock", clock),
              ("basket", basket), ("gift", gift), ("card", card), ("glow", glow)]
    return [(f"{name}.svg",) + make() for name, make in pieces]
