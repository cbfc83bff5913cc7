"""Star drawings for the sky, each centred on (0,0).

stars_unit is drawn white with all shading in its alpha, because the app tints
it wholly with one colour; the two sparkles are white-gold.
"""

from artlib import circle, path, radial, sharp_star, star_path


def unit():
    """A small soft five-pointed star with a glow, about 24 px across."""
    defs = [
        radial("halo", 0, 0, 16, [(0, "#FFFFFF", 0.55), (0.45, "#FFFFFF", 0.2), (1, "#FFFFFF", 0)]),
        radial("core", 0, -1, 11.5, [(0, "#FFFFFF"), (0.55, "#FFFFFF", 0.95), (1, "#FFFFFF", 0.7)]),
    ]
    body = [
        circle(0, 0, 16, fill="url(#halo)"),
        path(star_path(11.5, 5.4, tip=0.2, notch=0.16, bulge=0.04, cy=1), fill="url(#core)"),
        circle(0, 0.5, 2.6, fill="#FFFFFF"),
    ]
    return "-16 -16 32 32", defs, body


def unit2():
    """A four-pointed sparkle with long thin rays, about 40 px, white-gold."""
    defs = [
        radial("halo", 0, 0, 13, [(0, "#FFF6D0", 0.8), (0.4, "#FFE38A", 0.3), (1, "#FFD84A", 0)]),
        radial("ray", 0, 0, 20, [(0, "#FFFFFF"), (0.3, "#FFF6CF"), (1, "#FFD873", 0.35)]),
        radial("ray2", 0, 0, 9, [(0, "#FFFFFF"), (1, "#FFE38A", 0.3)]),
    ]
    body = [
        circle(0, 0, 13, fill="url(#halo)"),
        path(star_path(20, 2.4, count=4, tip=0.0, notch=0.3), fill="url(#ray)"),
        path(star_path(9, 1.8, count=4, start=-45, tip=0.0, notch=0.3), fill="url(#ray2)"),
        circle(0, 0, 2.4, fill="#FFFFFF"),
    ]
    return "-22 -22 44 44", defs, body


def unit3():
    """A five-pointed sparkle with a round glow, about 36 px, white-gold."""
    defs = [
        radial("halo", 0, 0, 18, [(0, "#FFF3C4", 0.85), (0.35, "#FFE07A", 0.38),
                                  (0.7, "#FFD84A", 0.1), (1, "#FFD84A", 0)]),
        radial("core", 0, 0, 14, [(0, "#FFFFFF"), (0.35, "#FFF8DC"), (1, "#FFE07A", 0.6)]),
    ]
    body = [
        circle(0, 0, 18, fill="url(#halo)"),
        path(sharp_star(14, 3.6, cy=0.8), fill="url(#core)"),
        circle(0, 0.5, 2.8, fill="#FFFFFF"),
    ]
    return "-20 -20 40 40", defs, body


def outputs():
    """(file name, viewBox, defs, body) for each star drawing."""
    return [("stars_unit.svg",) + unit(), ("stars_unit2.svg",) + unit2(),
            ("stars_unit3.svg",) + unit3()]
