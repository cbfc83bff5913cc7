"""Interface pieces in 720-profile pixels: panel, buttons, progress bar,
loader, warning icon, close button, swipe chevron and page dots.

One button scheme throughout: warm gold pills on the navy glass.
"""

from artlib import (ACCENT, GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW, NAVY_GLASS,
                    circle, ellipse, glossy_star, line, linear, path, polar, radial, rect)


def panel():
    defs = [
        linear("shine", 0, 0, 0, 1, [(0, "#FFFFFF", 0.13), (0.6, "#FFFFFF", 0.03), (1, "#FFFFFF", 0)]),
        linear("edge", 0, 0, 1, 0, [(0, "#FFFFFF", 0), (0.5, "#FFFFFF", 0.35), (1, "#FFFFFF", 0)]),
    ]
    body = [
        # Opaque: what lies under a dialog (the basket's bright slots) would
        # show through the glass and under its text.
        rect(-299, -189, 598, 378, 24, fill=NAVY_GLASS),
        # Soft sheen over the top of the glass.
        rect(-297, -187, 594, 130, 22, fill="url(#shine)"),
        # Thin bright line just inside the top edge, strongest in the middle.
        rect(-250, -186, 500, 2, 1, fill="url(#edge)"),
        rect(-299, -189, 598, 378, 24, fill="none", stroke=ACCENT, stroke_opacity=0.6,
             stroke_width=2),
    ]
    return "-300 -190 600 380", defs, body


def _button(pressed):
    if pressed:
        fill = [(0, "#FFF6C2"), (0.45, "#FFE270"), (1, "#FFC23A")]
        rim = "#E8A415"
    else:
        fill = [(0, "#FFE37D"), (0.45, "#FFC93F"), (1, "#EE9E1C")]
        rim = GOLD_LINE
    defs = [
        linear("fill", 0, 0, 0, 1, fill),
        linear("gloss", 0, 0, 0, 1, [(0, "#FFFFFF", 0.55 if pressed else 0.45), (1, "#FFFFFF", 0)]),
        linear("hi", 0, 0, 0, 1, [(0, "#FFFFFF", 0.95), (0.5, "#FFFFFF", 0.25), (1, "#FFFFFF", 0.05)]),
    ]
    body = [
        rect(-129, -41, 258, 82, 41, fill="url(#fill)", stroke=rim, stroke_width=2),
        # Glossy upper half.
        path("M-104 -34H104Q120 -34 120 -20Q120 -6 104 -6H-104Q-120 -6 -120 -20Q-120 -34 -104 -34Z",
             fill="url(#gloss)"),
        # One-pixel inner highlight, bright at the top and fading down the sides.
        rect(-126.5, -38.5, 253, 77, 38.5, fill="none", stroke="url(#hi)", stroke_width=1),
    ]
    if pressed:
        defs.append(radial("bloom", 0, 0, 1, [(0, "#FFFFFF", 0.45), (1, "#FFFFFF", 0)],
                           transform="matrix(120 0 0 36 0 2)"))
        body.insert(2, ellipse(0, 2, 120, 36, fill="url(#bloom)"))
    return "-130 -42 260 84", defs, body


def button():
    return _button(False)


def button_pressed():
    return _button(True)


def progress_track():
    defs = [
        # Opacity goes in the stops: the run-time rasteriser ignores
        # fill-opacity on gradient fills.
        linear("track", 0, 0, 0, 1, [(0, "#050B26", 0.9), (1, "#13245A", 0.9)]),
    ]
    body = [
        rect(0, -14, 480, 28, 14, fill="url(#track)"),
        rect(1, -13, 478, 26, 13, fill="none", stroke=ACCENT, stroke_opacity=0.45, stroke_width=1.5),
        # A faint inner shadow along the top.
        path("M14 -10.5H466", stroke="#000000", stroke_opacity=0.35, stroke_width=2,
             stroke_linecap="round"),
    ]
    return "0 -14 480 28", defs, body


def progress_fill():
    pairs = [(0, "#23CBF2"), (0.55, "#9FE3C0"), (1, GOLD)]
    defs = [
        linear("fill", 0, 0, 1, 0, pairs),
        linear("halo", 0, 0, 1, 0, [(0, "#23CBF2", 0.45), (1, GOLD, 0.45)]),
        linear("gloss", 0, 0, 0, 1, [(0, "#FFFFFF", 0.7), (1, "#FFFFFF", 0)]),
    ]
    body = [
        # Outer halo filling the track, then the bright core bar.
        rect(0, -14, 480, 28, 14, fill="url(#halo)"),
        rect(3, -10, 474, 20, 10, fill="url(#fill)"),
        rect(9, -8, 462, 7, 3.5, fill="url(#gloss)"),
    ]
    return "0 -14 480 28", defs, body


def loader_star():
    defs = [
        radial("glow", 0, 0, 18, [(0, "#FFE27A", 0.7), (0.55, "#FFD84A", 0.25), (1, "#FFD84A", 0)]),
        radial("body", -3, -5, 16, [(0, GOLD_HIGHLIGHT), (0.45, GOLD), (1, GOLD_SHADOW)]),
    ]
    body = glossy_star(14, 7, 1, 18, (-2, -6, 1.6, 3.6), fill="url(#body)", stroke_width=1, gloss_opacity=0.7)
    return "-18 -18 36 36", defs, body


def loader_ring():
    """Eight dots around a circle: the one at the top is brightest and the others
    fade counter-clockwise behind it, a tail when the ring spins clockwise."""
    defs = []
    body = []
    for i in range(8):
        angle = -90 - i * 45
        x, y = polar(46, angle)
        opacity = 1 - i * 0.11
        r = 8.5 - i * 0.55
        defs.append(radial(f"d{i}", x, y, r * 1.9, [(0, GOLD, 0.45 * opacity), (1, GOLD, 0)]))
        body.append(circle(x, y, r * 1.9, fill=f"url(#d{i})"))
        body.append(circle(x, y, r, fill=GOLD_HIGHLIGHT if i == 0 else GOLD, fill_opacity=opacity))
    return "-60 -60 120 120", defs, body


def warning():
    """A sad little cloud with a pulled plug: 'no signal / something went wrong'."""
    defs = [
        radial("glow", 0, 4, 56, [(0, "#B8C4E8", 0.35), (0.7, "#B8C4E8", 0.1), (1, "#B8C4E8", 0)]),
        linear("cloud", 0, 0, 0, 1, [(0, "#FFFFFF"), (1, "#C9D3F2")]),
        linear("badge", 0, 0, 0, 1, [(0, "#FF9AA6"), (1, "#F0596D")]),
    ]
    cloud = ("M-36 22Q-52 22 -52 7Q-52 -8 -37 -9Q-36 -28 -17 -30Q-6 -44 11 -38"
             "Q26 -33 27 -18Q45 -19 49 -2Q52 17 34 22Z")
    body = [
        circle(0, 4, 56, fill="url(#glow)"),
        # Cable with an unplugged plug dangling under the cloud.
        path("M10 22Q12 34 4 40Q-4 46 -10 42", fill="none", stroke="#8E9BC6", stroke_width=3.5,
             stroke_linecap="round"),
        rect(-24, 37, 14, 11, 3, fill="#B8C4E8", stroke="#7D89B5", stroke_width=1.5,
             transform="rotate(-18 -17 42)"),
        line(-26, 38, -32, 36, stroke="#7D89B5", stroke_width=2.5, stroke_linecap="round"),
        line(-23, 45, -29, 44, stroke="#7D89B5", stroke_width=2.5, stroke_linecap="round"),
        path(cloud, fill="url(#cloud)", stroke="#9AA8D6", stroke_width=2, stroke_linejoin="round"),
        # Worried face.
        path("M-22 -6Q-17 -10 -12 -9", fill="none", stroke="#3A3F66", stroke_width=2.5,
             stroke_linecap="round"),
        path("M12 -9Q17 -10 22 -6", fill="none", stroke="#3A3F66", stroke_width=2.5,
             stroke_linecap="round"),
        ellipse(-16, 1, 3.6, 4.6, fill="#2E2F52"),
        ellipse(16, 1, 3.6, 4.6, fill="#2E2F52"),
        circle(-15, -0.5, 1.3, fill="#FFFFFF"),
        circle(17, -0.5, 1.3, fill="#FFFFFF"),
        path("M-7 15Q0 9 7 15", fill="none", stroke="#3A3F66", stroke_width=2.5,
             stroke_linecap="round"),
        ellipse(-27, 9, 5, 3, fill="#FF9AA6", fill_opacity=0.55),
        ellipse(27, 9, 5, 3, fill="#FF9AA6", fill_opacity=0.55),
        # A tear.
        path("M23 8Q27 14 27 17Q27 21 23 21Q19 21 19 17Q19 14 23 8Z", fill="#88E9F2",
             stroke="#4FB9D8", stroke_width=1),
        # Coral notice badge with an exclamation mark.
        circle(36, -30, 13, fill="url(#badge)", stroke="#FFFFFF", stroke_width=2.5),
        rect(33.8, -38.5, 4.4, 11, 2.2, fill="#FFFFFF"),
        circle(36, -23.5, 2.4, fill="#FFFFFF"),
    ]
    return "-60 -60 120 120", defs, body


def round_button(glyph):
    """A round navy glass button, 72 px, with a cyan rim and `glyph` (an element) on it."""
    defs = [
        linear("fill", 0, 0, 0, 1, [(0, "#1F3680", 0.94), (1, NAVY_GLASS, 0.94)]),
        linear("hi", 0, 0, 0, 1, [(0, "#FFFFFF", 0.5), (0.5, "#FFFFFF", 0)]),
    ]
    body = [
        circle(0, 0, 34, fill="url(#fill)", stroke=ACCENT, stroke_width=2.5,
               stroke_opacity=0.85),
        circle(0, 0, 31, fill="none", stroke="url(#hi)", stroke_width=1),
        glyph,
    ]
    return "-36 -36 72 72", defs, body


def close():
    return round_button(path("M-11 -11L11 11M11 -11L-11 11", stroke="#FFFFFF", stroke_width=5.5,
                             stroke_linecap="round", fill="none"))


def arrow():
    defs = [radial("glow", 0, 0, 24, [(0, ACCENT, 0.35), (1, ACCENT, 0)])]
    body = [
        circle(0, 0, 24, fill="url(#glow)"),
        path("M-6 -15Q-5 -16 -3 -14L10 -1Q11 0 10 1L-3 14Q-5 16 -6 15", fill="none",
             stroke=ACCENT, stroke_width=10, stroke_opacity=0.35, stroke_linecap="round",
             stroke_linejoin="round"),
        path("M-6 -15Q-5 -16 -3 -14L10 -1Q11 0 10 1L-3 14Q-5 16 -6 15", fill="none",
             stroke="#FFFFFF", stroke_width=5.5, stroke_linecap="round", stroke_linejoin="round"),
    ]
    return "-24 -24 48 48", defs, body


def dot():
    return "-8 -8 16 16", [], [circle(0, 0, 5, fill="#FFFFFF", fill_opacity=0.35)]


def dot_active():
    defs = [radial("glow", 0, 0, 8, [(0, ACCENT, 0.8), (0.6, ACCENT, 0.35), (1, ACCENT, 0)])]
    body = [circle(0, 0, 8, fill="url(#glow)"), circle(0, 0, 5.5, fill=ACCENT),
            circle(-1.3, -1.5, 2, fill="#FFFFFF", fill_opacity=0.85)]
    return "-8 -8 16 16", defs, body


def outputs():
    """(file name, viewBox, defs, body) for each interface piece."""
    pieces = [("panel", panel), ("button", button), ("button-pressed", button_pressed),
              ("progress-track", progress_track), ("progress-fill", progress_fill),
              ("loader-star", loader_star), ("loader-ring", loader_ring), ("warning", warning),
              ("close", close), ("arrow", arrow), ("dot", dot), ("dot-active", dot_active)]
    return [(f"{name}.svg",) + make() for name, make in pieces]
