"""The mascot: a plump golden five-pointed star with a round face.

Drawn centred on the body's centre (0,0). The side points are its stubby arms,
the two lower points its legs. Looks: 1 plain, 2 small red cap, 3 round
glasses. Poses: plain, wave (right arm raised), happy (eyes closed, open smile).
"""

from artlib import (ACCENT, EYE, CHEEK, MOUTH, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW,
                    circle, ellipse, group, linear, n, path, polar, pt, radial,
                    rounded_polygon, star_path)

VIEW_BOX = "-140 -140 280 280"

TOP = 106       # top point
ARM = 98        # side points (arms), a little shorter and rounder
LEG = 102       # lower points (legs)
INNER = 60      # notches between points: a high value makes the star plump


def body_points(pose):
    """Vertices of the body, clockwise from the top tip, with per-corner rounding."""
    tips = {-90: TOP, -18: ARM, 54: LEG, 126: LEG, 198: ARM}
    pts, radii = [], []
    for angle in (-90, -18, 54, 126, 198):
        rounding = 0.30 if angle == -90 else 0.36
        pts += [polar(tips[angle], angle), polar(INNER, angle + 36)]
        radii += [rounding, 0.26]
    if pose == "wave":
        # The right arm swings up: its tip rises, the notch above it moves in
        # and the armpit below it opens, so the arm keeps its plump width.
        pts[1] = (31, -50)
        pts[2] = (90, -92)
        pts[3] = (54, 4)
        radii[1], radii[2], radii[3] = 0.22, 0.36, 0.28
    return pts, radii


def eyes(pose, p):
    out = []
    if pose == "happy":
        for side in (-1, 1):
            x = side * 27
            out.append(path(f"M{pt(x - 12, -2)}Q{pt(x, -18)} {pt(x + 12, -2)}", fill="none",
                            stroke=EYE, stroke_width=5.5, stroke_linecap="round"))
        return out
    for side in (-1, 1):
        x = side * 27
        out.append(ellipse(x, -6, 12.5, 16.5, fill=f"url(#{p}eye)"))
        out.append(circle(x + 4.5, -12.5, 5.2, fill="#FFFFFF"))
        out.append(circle(x - 4, 1.5, 2.4, fill="#FFFFFF", fill_opacity=0.85))
    return out


def cheeks(p):
    return [ellipse(side * 47, 14, 14, 9, fill=f"url(#{p}cheek{'L' if side < 0 else 'R'})")
            for side in (-1, 1)]


def mouth(pose, p):
    if pose == "happy":
        return [path("M-15 13Q0 15 15 13Q13 34 0 34Q-13 34 -15 13Z", fill=MOUTH,
                     stroke=MOUTH, stroke_width=2, stroke_linejoin="round"),
                path("M-8 28Q0 22 8 28Q5 33 0 33Q-5 33 -8 28Z", fill="#FF8C8C")]
    return [path("M-9 17Q0 26 9 17", fill="none", stroke=MOUTH, stroke_width=4.2,
                 stroke_linecap="round")]


def cap(p):
    """A small red cap pulled over the top point, tilted to the right."""
    parts = [
        # crown
        path("M-29 -66Q-34 -114 1 -117Q36 -114 31 -66Q0 -74 -29 -66Z",
             fill=f"url(#{p}cap)", stroke="#A81E33", stroke_width=2.5, stroke_linejoin="round"),
        # panel seam and highlight
        path("M1 -116Q-4 -96 0 -72", fill="none", stroke="#B5243A", stroke_width=2,
             stroke_linecap="round", stroke_opacity=0.7),
        path("M-19 -80Q-20 -100 -7 -108", fill="none", stroke="#FFFFFF", stroke_width=4,
             stroke_linecap="round", stroke_opacity=0.45),
        # visor
        path("M8 -72Q46 -80 64 -66Q50 -56 10 -64Z", fill="#D42B43", stroke="#A81E33",
             stroke_width=2.5, stroke_linejoin="round"),
        # button on top
        circle(1, -117, 5, fill="#FF6B7D", stroke="#A81E33", stroke_width=2),
    ]
    return [group(parts, transform="rotate(10 0 -80)")]


def glasses(p):
    frame = "#4A2A6E"
    out = []
    for side in (-1, 1):
        x = side * 27
        out.append(circle(x, -6, 21, fill="#FFFFFF", fill_opacity=0.18, stroke=frame,
                          stroke_width=4.5))
        out.append(path(f"M{pt(x - 11, -18)}Q{pt(x - 4, -23)} {pt(x + 4, -22)}", fill="none",
                        stroke="#FFFFFF", stroke_width=2.5, stroke_linecap="round",
                        stroke_opacity=0.7))
    out.append(path("M-7 -9Q0 -15 7 -9", fill="none", stroke=frame, stroke_width=4,
                    stroke_linecap="round"))
    out.append(path("M-48 -10L-60 -16", fill="none", stroke=frame, stroke_width=4,
                    stroke_linecap="round"))
    out.append(path("M48 -10L60 -16", fill="none", stroke=frame, stroke_width=4,
                    stroke_linecap="round"))
    return out


def wave_lines():
    return [path(d, fill="none", stroke=GOLD_HIGHLIGHT, stroke_width=4, stroke_linecap="round",
                 stroke_opacity=0.85)
            for d in ("M106 -96Q118 -84 118 -68", "M116 -112Q132 -94 132 -72")]


def body_gradients(p):
    """The gradients of the golden body, its glow and its face glow, ids prefixed by p."""
    return (radial(f"{p}body", -28, -44, 170, [(0, GOLD_HIGHLIGHT), (0.25, "#FFE27A"),
                                                (0.5, GOLD), (0.78, "#F4B830"), (1, GOLD_SHADOW)]),
            radial(f"{p}glow", 0, -4, 138, [(0, "#FFE066", 0.9), (0.6, "#FFE066", 0.5),
                                            (0.72, "#FFE066", 0.2), (0.86, "#FFE066", 0.05),
                                            (1, "#FFE066", 0)]),
            radial(f"{p}face", 0, 4, 52, [(0, "#FFF0A0", 0.55), (0.7, "#FFE680", 0.25),
                                           (1, "#FFE680", 0)]))


def golden_body(p, shape, glow=True):
    """The body in one outline (the glow behind it, its golden fill, the face glow
    and the gloss on the top point); the left arm's gloss is the caller's."""
    body = [circle(0, -4, 138, fill=f"url(#{p}glow)")] if glow else []
    # The outline first at double width, then the fill over it: overlapping
    # parts (the raised arm) merge into one shape with one outline.
    return body + [
        path(shape, fill=GOLD_LINE, stroke=GOLD_LINE, stroke_width=7, stroke_linejoin="round"),
        path(shape, fill=f"url(#{p}body)"),
        circle(0, 4, 52, fill=f"url(#{p}face)"),
        ellipse(-12, -66, 6, 15, fill="#FFFFFF", fill_opacity=0.6, transform="rotate(22 -12 -66)"),
    ]


def mascot(look=1, pose="plain", prefix="m", glow=True):
    """Returns (defs, body) of the mascot; `prefix` keeps gradient ids unique."""
    p = prefix
    body_fill, glow_fill, face_fill = body_gradients(p)
    defs = [
        body_fill,
        glow_fill,
        radial(f"{p}eye", 0.4, 0.3, 0.75, [(0, "#5A3A2A"), (1, EYE)], units="objectBoundingBox"),
        radial(f"{p}cheekL", -47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
        radial(f"{p}cheekR", 47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
        face_fill,
    ]
    if look == 2:
        defs.append(linear(f"{p}cap", 0, 0, 0, 1, [(0, "#FF5A6E"), (1, "#D8263F")]))
    pts, radii = body_points(pose)
    body = golden_body(p, rounded_polygon(pts, radii, bulge=0.07), glow)
    # The gloss on the left arm.
    body.append(ellipse(-70, -30, 9, 4.5, fill="#FFFFFF", fill_opacity=0.45,
                        transform="rotate(-12 -70 -30)"))
    body += cheeks(p) + eyes(pose, p) + mouth(pose, p)
    if look == 2:
        body += cap(p)
    if look == 3:
        body += glasses(p)
    if pose == "wave":
        body.append(ellipse(70, -66, 4.5, 11, fill="#FFFFFF", fill_opacity=0.5,
                            transform="rotate(36 70 -66)"))
        body += wave_lines()
    return defs, body


def outputs():
    """(file name, defs, body) for each mascot symbol."""
    items = []
    for look in (1, 2, 3):
        d, b = mascot(look, "plain")
        items.append((f"look{look}.svg", d, b))
    for pose in ("wave", "happy"):
        d, b = mascot(1, pose)
        items.append((f"look1-{pose}.svg", d, b))
    return items


# ------------------------------------------------------------------ animation parts
#
# The game's clips animate the mascot from layers that share the body's centre:
# a body in one of several arm poses, a face with one expression, and the look's
# accessory (cap or glasses). Swapping a layer changes the pose or the expression;
# moving all of them together squashes, stretches, bobs and turns the character.

def arm_pose(pts, radii, side, tip, above, below, tip_round=0.36):
    """Moves one arm: `side` 1 is the character's left on screen's right (points
    1-3), -1 the other arm (points 9, 8, 7). Coordinates are given for the right
    side and mirrored for the left."""
    indices = (1, 2, 3) if side > 0 else (9, 8, 7)
    for index, (x, y) in zip(indices, (above, tip, below)):
        pts[index] = (x * side, y)
    radii[indices[0]], radii[indices[1]], radii[indices[2]] = 0.24, tip_round, 0.28


POSE_ARMS = {
    # pose: [(side, tip, notch above, notch below)]
    "wave": [(1, (90, -92), (31, -50), (54, 4))],
    "up": [(1, (90, -92), (31, -50), (54, 4)), (-1, (90, -92), (31, -50), (54, 4))],
    "droop": [(1, (96, 14), (38, -46), (46, 33)), (-1, (96, 14), (38, -46), (46, 33))],
    "out": [(1, (104, -6), (38, -46), (50, 30)), (-1, (104, -6), (38, -46), (50, 30))],
    "point": [(1, (112, 26), (40, -44), (48, 40))],
    "hold": [(1, (92, -62), (34, -50), (56, -2)), (-1, (92, -62), (34, -50), (56, -2))],
}


def posed_points(pose):
    pts, radii = body_points("plain")
    for side, tip, above, below in POSE_ARMS.get(pose, []):
        arm_pose(pts, radii, side, tip, above, below)
    return pts, radii


def body_part(pose):
    """The body alone (glow, outline, golden fill, face glow, gloss) in an arm pose."""
    p = "b"
    defs = list(body_gradients(p))
    pts, radii = posed_points(pose)
    body = golden_body(p, rounded_polygon(pts, radii, bulge=0.07))
    if not any(side < 0 for side, *_ in POSE_ARMS.get(pose, [])):
        body.append(ellipse(-70, -30, 9, 4.5, fill="#FFFFFF", fill_opacity=0.45,
                            transform="rotate(-12 -70 -30)"))
    if pose in ("wave", "up"):
        body.append(ellipse(70, -66, 4.5, 11, fill="#FFFFFF", fill_opacity=0.5,
                            transform="rotate(36 70 -66)"))
    if pose == "up":
        body.append(ellipse(-70, -66, 4.5, 11, fill="#FFFFFF", fill_opacity=0.5,
                            transform="rotate(-36 -70 -66)"))
    return defs, body


def _eye(p, x, dx=0.0, dy=0.0, grow=1.0):
    return [
        ellipse(x, -6, 12.5 * grow, 16.5 * grow, fill=f"url(#{p}eye)"),
        circle(x + 4.5 + dx, -12.5 + dy, 5.2 * grow, fill="#FFFFFF"),
        circle(x - 4 + dx, 1.5 + dy, 2.4, fill="#FFFFFF", fill_opacity=0.85),
    ]


def _look_eye(p, x, dx, dy):
    """An eye looking aside: the dark iris moves inside a white eyeball."""
    return [
        ellipse(x, -6, 13, 17, fill="#FFFFFF", stroke=EYE, stroke_width=2),
        ellipse(x + dx, -6 + dy, 9.5, 12.5, fill=f"url(#{p}eye)"),
        circle(x + dx + 3, -11 + dy, 3.6, fill="#FFFFFF"),
    ]


def _line(d, width=4.2, colour=MOUTH):
    return path(d, fill="none", stroke=colour, stroke_width=width, stroke_linecap="round",
                stroke_linejoin="round")


def face_part(expression):
    """Eyes, brows, cheeks and mouth of one expression."""
    p = "f"
    defs = [
        radial(f"{p}eye", 0.4, 0.3, 0.75, [(0, "#5A3A2A"), (1, EYE)], units="objectBoundingBox"),
        radial(f"{p}cheekL", -47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
        radial(f"{p}cheekR", 47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
    ]
    cheek_r = 18 if expression == "pout" else 14
    body = [ellipse(side * 47, 14, cheek_r, cheek_r * 0.64, fill=f"url(#{p}cheek{'L' if side < 0 else 'R'})")
            for side in (-1, 1)]
    smile = _line("M-9 17Q0 26 9 17")
    if expression == "normal":
        body += _eye(p, -27) + _eye(p, 27) + [smile]
    elif expression == "blink":
        for x in (-27, 27):
            body.append(_line(f"M{pt(x - 12, -6)}Q{pt(x, 4)} {pt(x + 12, -6)}", 5.5, EYE))
        body.append(smile)
    elif expression == "happy":
        for x in (-27, 27):
            body.append(_line(f"M{pt(x - 12, -2)}Q{pt(x, -18)} {pt(x + 12, -2)}", 5.5, EYE))
        body += [path("M-15 13Q0 15 15 13Q13 34 0 34Q-13 34 -15 13Z", fill=MOUTH, stroke=MOUTH,
                      stroke_width=2, stroke_linejoin="round"),
                 path("M-8 28Q0 22 8 28Q5 33 0 33Q-5 33 -8 28Z", fill="#FF8C8C")]
    elif expression == "surprised":
        body += _eye(p, -27, grow=1.1) + _eye(p, 27, grow=1.1)
        body += [_line("M-38 -33Q-28 -40 -18 -35", 3.5, EYE), _line("M18 -35Q28 -40 38 -33", 3.5, EYE),
                 ellipse(0, 24, 7, 9, fill=MOUTH), ellipse(0, 27, 4, 4, fill="#FF8C8C")]
    elif expression == "sad":
        body += _eye(p, -27, dy=3) + _eye(p, 27, dy=3)
        body += [_line("M-40 -26Q-30 -24 -17 -33", 3.5, EYE), _line("M17 -33Q30 -24 40 -26", 3.5, EYE),
                 _line("M-10 25Q0 16 10 25"),
                 path("M-40 10Q-36 18 -36 21Q-36 25 -40 25Q-44 25 -44 21Q-44 18 -40 10Z", fill="#88E9F2",
                      stroke="#4FB9D8", stroke_width=1)]
    elif expression == "worried":
        body += _look_eye(p, -27, 3, 3) + _look_eye(p, 27, 3, 3)
        body += [_line("M-40 -28Q-30 -28 -18 -36", 3.5, EYE), _line("M18 -36Q30 -28 40 -28", 3.5, EYE),
                 _line("M-10 24Q-5 19 0 23Q5 27 10 22", 4)]
    elif expression == "pout":
        for x in (-27, 27):
            body += _eye(p, x, dy=2)
            # Heavy upper lids: the eyes look half closed and cross.
            body.append(path(f"M{pt(x - 14, -8)}Q{pt(x, -26)} {pt(x + 14, -8)}L{pt(x + 14, -24)}"
                             f"L{pt(x - 14, -24)}Z", fill="#FFD84A"))
            body.append(_line(f"M{pt(x - 14, -8)}Q{pt(x, -16)} {pt(x + 14, -8)}", 3.5, EYE))
        body += [_line("M-40 -30L-18 -24", 3.5, EYE), _line("M18 -24L40 -30", 3.5, EYE),
                 path("M-6 20Q0 14 6 20Q0 26 -6 20Z", fill=MOUTH, stroke=MOUTH, stroke_width=3,
                      stroke_linejoin="round")]
    elif expression == "dizzy":
        for x in (-27, 27):
            body.append(_line(f"M{pt(x, -6)}m-2 0a2 2 0 1 1 4 0a5 5 0 1 1 -10 0a8 8 0 1 1 16 0"
                              f"a11 11 0 1 1 -22 0", 3.6, EYE))
        body.append(_line("M-12 22Q-6 16 0 22Q6 28 12 22", 4))
    elif expression in ("look-left", "look-right"):
        dx = -4 if expression == "look-left" else 4
        body += _look_eye(p, -27, dx, 0) + _look_eye(p, 27, dx, 0) + [smile]
    else:
        raise ValueError(expression)
    return defs, body


def cap_part():
    return [linear("mcap", 0, 0, 0, 1, [(0, "#FF5A6E"), (1, "#D8263F")])], cap("m")


def glasses_part():
    return [], glasses("m")


def bubble():
    """The speech bubble: a soft white rounded box 320 x 120 with a tail at the
    bottom, a little left of centre, pointing down at the speaker. The tail's tip
    is at (−30, 84) from the bubble's centre."""
    defs = [linear("fill", 0, 0, 0, 1, [(0, "#FFFFFF"), (1, "#E6ECFF")])]
    outline = ("M-130 -60H130Q160 -60 160 -30V30Q160 60 130 60H4L-30 84L-22 60H-130"
               "Q-160 60 -160 30V-30Q-160 -60 -130 -60Z")
    body = [
        path(outline, fill="#000000", fill_opacity=0.18, transform="translate(0 6)"),
        path(outline, fill="url(#fill)", stroke=ACCENT, stroke_width=3, stroke_linejoin="round"),
        path("M-128 -50H128", stroke="#FFFFFF", stroke_width=4, stroke_linecap="round"),
    ]
    return "-166 -66 332 156", defs, body


def speed_lines():
    """Cyan speed lines streaming behind the flying mascot, to its left and right."""
    body = []
    for x, y, length, width, opacity in ((-150, -60, 90, 5, 0.7), (-170, -10, 120, 6, 0.85),
                                         (-150, 40, 80, 5, 0.6), (-190, 84, 60, 4, 0.5),
                                         (140, -84, 60, 4, 0.5), (150, -34, 90, 5, 0.7),
                                         (160, 20, 70, 5, 0.6), (140, 70, 50, 4, 0.5)):
        side = -1 if x < 0 else 1
        body.append(path(f"M{pt(x, y)}H{n(x + side * length)}", fill="none", stroke="#88E9F2",
                         stroke_width=width * 2.4, stroke_opacity=opacity * 0.3, stroke_linecap="round"))
        body.append(path(f"M{pt(x, y)}H{n(x + side * length)}", fill="none", stroke="#FFFFFF",
                         stroke_width=width, stroke_opacity=opacity, stroke_linecap="round"))
    return "-270 -130 540 260", [], body


def sweat():
    """A cyan sweat drop, 30 px, its round end at the bottom."""
    body = [path("M0 -14Q9 0 9 6Q9 14 0 14Q-9 14 -9 6Q-9 0 0 -14Z", fill="#88E9F2", stroke="#4FB9D8",
                 stroke_width=1.5),
            ellipse(-3, 5, 2, 4, fill="#FFFFFF", fill_opacity=0.8)]
    return "-16 -16 32 32", [], body


def dizzy_ring():
    """Three little gold stars on an orbit, 200 x 70, to circle the mascot's head."""
    body = [ellipse(0, 0, 92, 26, fill="none", stroke="#FFF4B8", stroke_width=2, stroke_opacity=0.45)]
    for angle in (0, 120, 240):
        x, y = polar(92, angle)
        body.append(path(star_path(12, 5.5, tip=0.15, notch=0.1, cx=x, cy=y * 26 / 92), fill=GOLD,
                         stroke=GOLD_LINE, stroke_width=1.5, stroke_linejoin="round"))
    return "-110 -40 220 80", [], body


POSES = ("plain", "wave", "up", "droop", "out", "point", "hold")
EXPRESSIONS = ("normal", "blink", "happy", "surprised", "sad", "worried", "pout", "dizzy", "look-left",
               "look-right")


def part_outputs():
    """(file name, viewBox, defs, body) of every animation part."""
    items = []
    for pose in POSES:
        items.append((f"body-{pose}.svg", VIEW_BOX) + body_part(pose))
    for expression in EXPRESSIONS:
        items.append((f"face-{expression}.svg", VIEW_BOX) + face_part(expression))
    items.append(("cap.svg", VIEW_BOX) + cap_part())
    items.append(("glasses.svg", VIEW_BOX) + glasses_part())
    for name, make in (("bubble", bubble), ("speed-lines", speed_lines), ("sweat", sweat),
                       ("dizzy-ring", dizzy_ring)):
        items.append((f"{name}.svg",) + make())
    return items
