"""Small helpers shared by the artwork generators.

Everything here emits plain SVG that the app's run-time rasteriser reads:
paths, basic shapes, groups with transforms, and fully defined gradients.
No text, filters, masks, clip paths, <use> references or CSS.
"""

import math
import os

# Palette of the night sky and the golden star.
GOLD = "#FFD84A"
GOLD_SHADOW = "#E8A415"
GOLD_HIGHLIGHT = "#FFF4B8"
GOLD_LINE = "#C97F0E"
ACCENT = "#23CBF2"
NAVY_GLASS = "#0E1B4D"
SKY_TOP = "#070F2E"
SKY_MID = "#13245A"
SKY_LOW = "#2A3F86"
HAZE = "#3B2C74"
EYE = "#2B1A14"
CHEEK = "#FF7F7A"
MOUTH = "#8A3414"


def n(value):
    """Formats a coordinate with at most one decimal and no trailing zeros."""
    text = f"{value:.1f}"
    if text.endswith(".0"):
        text = text[:-2]
    if text == "-0":
        text = "0"
    return text


def n2(value):
    """Formats a value with up to two decimals (opacities, offsets)."""
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return text if text not in ("", "-0") else "0"


def pc(fraction):
    """A fraction of the bounding box as a percentage."""
    return n(fraction * 100) + "%"


def pt(x, y):
    return f"{n(x)} {n(y)}"


def polar(radius, degrees, cx=0.0, cy=0.0):
    a = math.radians(degrees)
    return (cx + radius * math.cos(a), cy + radius * math.sin(a))


def attrs(**kw):
    """Turns keyword arguments into SVG attributes (underscores become dashes)."""
    out = []
    for key, value in kw.items():
        if value is None:
            continue
        name = key.rstrip("_").replace("_", "-")
        if name == "xlink-href":
            name = "xlink:href"
        if isinstance(value, float):
            value = n2(value) if abs(value) < 10 else n(value)
        out.append(f'{name}="{value}"')
    return (" " + " ".join(out)) if out else ""


def path(d, **kw):
    return f'<path d="{d}"{attrs(**kw)}/>'


def circle(cx, cy, r, **kw):
    return f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}"{attrs(**kw)}/>'


def ellipse(cx, cy, rx, ry, **kw):
    return f'<ellipse cx="{n(cx)}" cy="{n(cy)}" rx="{n(rx)}" ry="{n(ry)}"{attrs(**kw)}/>'


def rect(x, y, w, h, rx=0, **kw):
    corner = f' rx="{n(rx)}" ry="{n(rx)}"' if rx else ""
    return f'<rect x="{n(x)}" y="{n(y)}" width="{n(w)}" height="{n(h)}"{corner}{attrs(**kw)}/>'


def line(x1, y1, x2, y2, **kw):
    return f'<line x1="{n(x1)}" y1="{n(y1)}" x2="{n(x2)}" y2="{n(y2)}"{attrs(**kw)}/>'


def group(children, **kw):
    body = "".join(children) if isinstance(children, (list, tuple)) else children
    return f"<g{attrs(**kw)}>{body}</g>"


def stops(pairs):
    """pairs: (offset, colour) or (offset, colour, opacity)."""
    out = []
    for p in pairs:
        offset, colour = p[0], p[1]
        opacity = p[2] if len(p) > 2 else 1
        extra = "" if opacity == 1 else f' stop-opacity="{n2(opacity)}"'
        out.append(f'<stop offset="{n2(offset)}" stop-color="{colour}"{extra}/>')
    return "".join(out)


def linear(gid, x1, y1, x2, y2, pairs, units="objectBoundingBox"):
    """A linear gradient; with user-space units the coordinates are pixels."""
    if units == "userSpaceOnUse":
        coords = f'x1="{n(x1)}" y1="{n(y1)}" x2="{n(x2)}" y2="{n(y2)}"'
    else:
        # Fractions of the bounding box are written as percentages: the
        # run-time rasteriser reads bare numbers there as pixels.
        coords = f'x1="{pc(x1)}" y1="{pc(y1)}" x2="{pc(x2)}" y2="{pc(y2)}"'
    return (f'<linearGradient id="{gid}" gradientUnits="{units}" {coords}>'
            f"{stops(pairs)}</linearGradient>")


def radial(gid, cx, cy, r, pairs, units="userSpaceOnUse", transform=None):
    """A radial gradient; with user-space units the coordinates are pixels."""
    fmt = n if units == "userSpaceOnUse" else pc
    tr = f' gradientTransform="{transform}"' if transform else ""
    return (f'<radialGradient id="{gid}" gradientUnits="{units}" cx="{fmt(cx)}" '
            f'cy="{fmt(cy)}" r="{fmt(r)}"{tr}>{stops(pairs)}</radialGradient>')


def document(view_box, defs, body):
    d = f"<defs>{''.join(defs)}</defs>" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{view_box}">'
            f"{d}{''.join(body)}</svg>\n")


def write(path_name, text):
    """Writes through a temporary file and a rename, so a reader never sees half a file."""
    os.makedirs(os.path.dirname(path_name), exist_ok=True)
    tmp = path_name + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path_name)


# ---------------------------------------------------------------- star shapes

def rounded_polygon(points, radii, bulge=0.0):
    """A closed path through `points` with each corner rounded.

    radii[i] is the fraction (0..0.5) of the neighbouring edges eaten by the
    rounding at corner i. `bulge` pushes every edge outward (as a fraction of
    its length) so the shape looks soft and plump.
    """
    count = len(points)
    starts, ends = [], []
    for i in range(count):
        vx, vy = points[i]
        px, py = points[i - 1]
        qx, qy = points[(i + 1) % count]
        t = radii[i]
        starts.append((vx + (px - vx) * t, vy + (py - vy) * t))
        ends.append((vx + (qx - vx) * t, vy + (qy - vy) * t))
    d = [f"M{pt(*starts[0])}"]
    for i in range(count):
        vx, vy = points[i]
        d.append(f"Q{pt(vx, vy)} {pt(*ends[i])}")
        sx, sy = starts[(i + 1) % count]
        ex, ey = ends[i]
        if bulge:
            mx, my = (ex + sx) / 2, (ey + sy) / 2
            length = math.hypot(sx - ex, sy - ey)
            # Outward normal of a clockwise polygon in screen coordinates.
            nx, ny = (sy - ey) / (length or 1), -(sx - ex) / (length or 1)
            cx, cy = mx + nx * bulge * length, my + ny * bulge * length
            d.append(f"Q{pt(cx, cy)} {pt(sx, sy)}")
        else:
            d.append(f"L{pt(sx, sy)}")
    d.append("Z")
    return "".join(d)


def star_points(outer, inner, count=5, start=-90.0, cx=0.0, cy=0.0):
    """Vertices of a regular star, tips first, clockwise in screen coordinates."""
    pts = []
    step = 360.0 / count
    for i in range(count):
        pts.append(polar(outer, start + i * step, cx, cy))
        pts.append(polar(inner, start + i * step + step / 2, cx, cy))
    return pts


def star_path(outer, inner, count=5, start=-90.0, tip=0.0, notch=0.0, bulge=0.0, cx=0.0, cy=0.0):
    pts = star_points(outer, inner, count, start, cx, cy)
    radii = [tip if i % 2 == 0 else notch for i in range(len(pts))]
    return rounded_polygon(pts, radii, bulge)


def sharp_star(outer, inner, count=5, start=-90.0, cx=0.0, cy=0.0):
    pts = star_points(outer, inner, count, start, cx, cy)
    return "M" + "L".join(pt(x, y) for x, y in pts) + "Z"


def sparkle(x, y, r, colour="#FFFFFF", opacity=1.0):
    """A four-pointed glint of radius r centred on (x, y)."""
    return path(star_path(r, r * 0.22, count=4, cx=x, cy=y), fill=colour,
                fill_opacity=opacity if opacity != 1 else None)


def glossy_star(outer, inner, cy, glow_r, gloss, fill="url(#sbody)", stroke_width=2, glow_cy=0,
                gloss_opacity=0.75):
    """A plump golden star on a glow disc (gradient "glow", radius glow_r, centred
    on x 0 and glow_cy) with a white gloss, (x, y, rx, ry), turned 20 degrees on
    its upper left."""
    gx, gy, rx, ry = gloss
    return [
        circle(0, glow_cy, glow_r, fill="url(#glow)"),
        path(star_path(outer, inner, tip=0.25, notch=0.2, bulge=0.05, cy=cy), fill=fill,
             stroke=GOLD_LINE, stroke_width=stroke_width, stroke_linejoin="round"),
        ellipse(gx, gy, rx, ry, fill="#FFFFFF", fill_opacity=gloss_opacity,
                transform=f"rotate(20 {n(gx)} {n(gy)})"),
    ]
