"""The mascot: a plump golden five-pointed star with a round face.

Drawn centred on the body's centre (0,0). The side points are its stubby arms,
the two lower points its legs. Looks: 1 plain, 2 small red cap, 3 round
glasses. Poses: plain, wave (right arm raised), happy (eyes closed, open smile).
"""

from artlib import (EYE, CHEEK, MOUTH, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW,
                    circle, ellipse, group, linear, path, polar, pt, radial,
                    rounded_polygon)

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


def mascot(look=1, pose="plain", prefix="m", glow=True):
    """Returns (defs, body) of the mascot; `prefix` keeps gradient ids unique."""
    p = prefix
    defs = [
        radial(f"{p}body", -28, -44, 170, [(0, GOLD_HIGHLIGHT), (0.25, "#FFE27A"),
                                            (0.5, GOLD), (0.78, "#F4B830"), (1, GOLD_SHADOW)]),
        radial(f"{p}glow", 0, -4, 138, [(0, "#FFE066", 0.9), (0.6, "#FFE066", 0.5),
                                        (0.72, "#FFE066", 0.2), (0.86, "#FFE066", 0.05),
                                        (1, "#FFE066", 0)]),
        radial(f"{p}eye", 0.4, 0.3, 0.75, [(0, "#5A3A2A"), (1, EYE)], units="objectBoundingBox"),
        radial(f"{p}cheekL", -47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
        radial(f"{p}cheekR", 47, 14, 15, [(0, CHEEK, 0.75), (1, CHEEK, 0)]),
        radial(f"{p}face", 0, 4, 52, [(0, "#FFF0A0", 0.55), (0.7, "#FFE680", 0.25),
                                       (1, "#FFE680", 0)]),
    ]
    if look == 2:
        defs.append(linear(f"{p}cap", 0, 0, 0, 1, [(0, "#FF5A6E"), (1, "#D8263F")]))
    pts, radii = body_points(pose)
    shapes = [rounded_polygon(pts, radii, bulge=0.07)]
    body = []
    if glow:
        body.append(circle(0, -4, 138, fill=f"url(#{p}glow)"))
    # Outlines first at double width, then the fills over them: overlapping
    # parts (the raised arm) merge into one shape with one outline.
    body += [path(d, fill=GOLD_LINE, stroke=GOLD_LINE, stroke_width=7, stroke_linejoin="round")
             for d in shapes]
    body += [path(d, fill=f"url(#{p}body)") for d in shapes]
    body.append(circle(0, 4, 52, fill=f"url(#{p}face)"))
    # Glossy highlights on the top point and the left arm.
    body.append(ellipse(-12, -66, 6, 15, fill="#FFFFFF", fill_opacity=0.6,
                        transform="rotate(22 -12 -66)"))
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
