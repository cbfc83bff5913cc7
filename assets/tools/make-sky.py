#!/usr/bin/env python3
"""Writes the SVG sources of the sky and splash pictures to assets/tools/src/.

bg.svg / index.svg are laid out 720x1280 (also used for 1080x1920, the same
shape); bg-480-800.svg / index-480-800.svg are laid out 720x1200, the shape of
the 480x800 screen. The same seeds give the same skies every run.
These sources may use blur filters: they are rendered to JPEG, never loaded
by the app as vectors.
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the package folder free of caches

import art_mascot  # noqa: E402
from artlib import (GOLD, GOLD_HIGHLIGHT, GOLD_LINE, GOLD_SHADOW, HAZE, SKY_LOW, SKY_MID,  # noqa: E402
                    SKY_TOP, circle, ellipse, group, n, path, radial, star_path, write)

SRC = os.path.join(HERE, "src")
WIDTH = 720


def filters():
    return ("<filter id='b2' x='-50%' y='-50%' width='200%' height='200%'>"
            "<feGaussianBlur stdDeviation='2'/></filter>"
            "<filter id='b6' x='-50%' y='-50%' width='200%' height='200%'>"
            "<feGaussianBlur stdDeviation='6'/></filter>"
            "<filter id='b20' x='-50%' y='-50%' width='200%' height='200%'>"
            "<feGaussianBlur stdDeviation='20'/></filter>"
            "<filter id='b50' x='-50%' y='-50%' width='200%' height='200%'>"
            "<feGaussianBlur stdDeviation='50'/></filter>")


def sky_gradient(height):
    return ("<linearGradient id='sky' x1='0' y1='0' x2='0' y2='1'>"
            f"<stop offset='0' stop-color='{SKY_TOP}'/>"
            f"<stop offset='0.5' stop-color='{SKY_MID}'/>"
            f"<stop offset='0.86' stop-color='{SKY_LOW}'/>"
            f"<stop offset='1' stop-color='#24356F'/></linearGradient>")


def milky_way(rng, height):
    """A soft diagonal band of light with dust lanes and a thick sprinkle of faint stars."""
    cx, cy = WIDTH * 0.5, height * 0.36
    angle = -32
    glow = [
        radial("band", 0, 0, 1, [(0, "#6D7FD4", 0.3), (0.5, "#5D6FC4", 0.14), (1, "#5D6FC4", 0)],
               transform=f"matrix(640 0 0 150 {n(cx)} {n(cy)})"),
        ellipse(cx, cy, 640, 150, fill="url(#band)"),
        ellipse(cx + 40, cy - 10, 520, 56, fill="#8A86D8", fill_opacity=0.14, filter="url(#b20)"),
    ]
    # Patchy clouds of light along the band.
    for _ in range(16):
        along = rng.uniform(-420, 420)
        across = rng.gauss(0, 16)
        glow.append(ellipse(cx + along, cy + across, rng.uniform(50, 150), rng.uniform(14, 34),
                            fill=rng.choice(["#B9B6F0", "#A9B8F2", "#C9C3F4", "#D8C8F0"]),
                            fill_opacity=round(rng.uniform(0.07, 0.16), 2), filter="url(#b20)"))
    # Darker dust lanes, broken into pieces, through the middle of the band.
    for _ in range(7):
        along = rng.uniform(-320, 320)
        glow.append(ellipse(cx + along, cy + rng.gauss(4, 6), rng.uniform(40, 110), rng.uniform(4, 9),
                            fill="#0B1437", fill_opacity=round(rng.uniform(0.2, 0.35), 2),
                            filter="url(#b6)"))
    dust = []
    for _ in range(900):
        along = rng.gauss(0, 300)
        across = rng.gauss(0, 34)
        x, y = cx + along, cy + across
        r = rng.uniform(0.25, 0.7)
        dust.append(circle(x, y, r, fill="#E6E8FF", fill_opacity=round(rng.uniform(0.15, 0.6), 2)))
    return group(glow + dust, transform=f"rotate({angle} {n(cx)} {n(cy)})")


def star_field(rng, height, count, clear=None):
    """Tiny static stars of varied size, brightness and tint, densest up high."""
    tints = ["#FFFFFF"] * 6 + ["#C0F2FB", "#DCE6FF", "#FFF4B8"]
    out = []
    placed = 0
    while placed < count:
        x = rng.uniform(0, WIDTH)
        # More stars near the top where the sky is darkest.
        y = height * (rng.random() ** 1.35) * 0.9
        if clear and clear(x, y):
            continue
        placed += 1
        size = rng.random()
        if size < 0.72:
            r, op = rng.uniform(0.4, 0.85), rng.uniform(0.3, 0.75)
        elif size < 0.95:
            r, op = rng.uniform(0.85, 1.3), rng.uniform(0.55, 0.95)
        else:
            r, op = rng.uniform(1.3, 1.8), 1.0
        out.append(circle(x, y, r, fill=rng.choice(tints), fill_opacity=round(op, 2)))
    return "".join(out)


def bright_stars(rng, height, count, clear=None):
    """A few brighter stars with a soft halo and faint cross spikes."""
    out = []
    placed = 0
    while placed < count:
        x = rng.uniform(60, WIDTH - 60)
        y = rng.uniform(60, height * 0.66)
        if clear and clear(x, y):
            continue
        placed += 1
        tint = rng.choice(["#FFFFFF", "#C0F2FB", "#FFF4B8"])
        r = rng.uniform(1.6, 2.4)
        spike = rng.uniform(7, 13)
        out.append(circle(x, y, r * 4, fill=tint, fill_opacity=0.35, filter="url(#b6)"))
        out.append(path(f"M{n(x - spike)} {n(y)}H{n(x + spike)}M{n(x)} {n(y - spike)}V{n(y + spike)}",
                        stroke=tint, stroke_opacity=0.45, stroke_width=0.8, stroke_linecap="round"))
        out.append(circle(x, y, r, fill="#FFFFFF"))
    return "".join(out)


def hills(height):
    """Calm rolling hills at the bottom, with a violet haze over the horizon."""
    h = height
    # Gradients rather than blurs for the wide glows: a large blur shows steps.
    haze = [
        radial("haze", 0, 0, 1, [(0, HAZE, 0.85), (0.55, HAZE, 0.45), (1, HAZE, 0)],
               transform=f"matrix(640 0 0 260 {n(WIDTH * 0.5)} {n(h - 180)})"),
        ellipse(WIDTH * 0.5, h - 180, 640, 260, fill="url(#haze)"),
        ellipse(WIDTH * 0.3, h - 200, 260, 60, fill="#5A4A9E", fill_opacity=0.3, filter="url(#b20)"),
    ]
    far = (f"M0 {n(h - 196)}C120 {n(h - 232)} 220 {n(h - 226)} 320 {n(h - 200)}"
           f"C420 {n(h - 176)} 520 {n(h - 236)} 720 {n(h - 212)}V{n(h)}H0Z")
    mid = (f"M0 {n(h - 150)}C90 {n(h - 172)} 200 {n(h - 180)} 300 {n(h - 156)}"
           f"C400 {n(h - 132)} 520 {n(h - 150)} 600 {n(h - 170)}C650 {n(h - 182)} 700 {n(h - 176)} 720 {n(h - 168)}"
           f"V{n(h)}H0Z")
    near = (f"M0 {n(h - 92)}C140 {n(h - 120)} 260 {n(h - 112)} 380 {n(h - 92)}"
            f"C500 {n(h - 72)} 620 {n(h - 104)} 720 {n(h - 110)}V{n(h)}H0Z")
    return "".join(haze) + "".join([
        path(far, fill="#1C2763"),
        path(far, fill="none", stroke="#6E7FD0", stroke_opacity=0.25, stroke_width=2),
        path(mid, fill="#111A48"),
        path(mid, fill="none", stroke="#5A6BC0", stroke_opacity=0.2, stroke_width=1.5),
        trees(h),
        path(near, fill="#080E2E"),
    ])


def trees(h):
    """A few small pines on the middle hill, as dark as the hill behind them."""
    out = []
    for x, base, size in ((560, h - 160, 1.0), (584, h - 166, 0.8), (604, h - 170, 1.15),
                          (130, h - 168, 0.75), (150, h - 170, 0.95)):
        w, t = 9 * size, 30 * size
        out.append(path(f"M{n(x - w)} {n(base + 6)}L{n(x)} {n(base - t)}L{n(x + w)} {n(base + 6)}Z",
                        fill="#111A48"))
    return "".join(out)


def sky(height, seed, clear=None):
    rng = random.Random(seed)
    body = [f"<rect width='{WIDTH}' height='{height}' fill='url(#sky)'/>"]
    body.append(milky_way(rng, height))
    body.append(star_field(rng, height, 700, clear))
    body.append(bright_stars(rng, height, 9, clear))
    return body


def svg(height, defs, body):
    return (f"<svg xmlns='http://www.w3.org/2000/svg' width='{WIDTH}' height='{height}' "
            f"viewBox='0 0 {WIDTH} {height}'><defs>{filters()}{sky_gradient(height)}{defs}</defs>"
            f"{''.join(body)}</svg>\n")


def background(height):
    body = sky(height, 20260101)
    body.append(hills(height))
    return svg(height, "", body)


def logo_star(cx, cy, scale):
    """The splash's big golden star mark, with a soft glow and gentle rays."""
    defs = (
        "<radialGradient id='logo' gradientUnits='userSpaceOnUse' cx='-40' cy='-60' r='230'>"
        f"<stop offset='0' stop-color='{GOLD_HIGHLIGHT}'/><stop offset='0.35' stop-color='#FFE27A'/>"
        f"<stop offset='0.7' stop-color='{GOLD}'/><stop offset='1' stop-color='{GOLD_SHADOW}'/>"
        "</radialGradient>"
        "<radialGradient id='halo' gradientUnits='userSpaceOnUse' cx='0' cy='0' r='250'>"
        f"<stop offset='0' stop-color='{GOLD}' stop-opacity='0.55'/>"
        f"<stop offset='0.45' stop-color='{GOLD}' stop-opacity='0.18'/>"
        f"<stop offset='1' stop-color='{GOLD}' stop-opacity='0'/></radialGradient>"
        "<radialGradient id='ray' gradientUnits='userSpaceOnUse' cx='0' cy='0' r='240'>"
        "<stop offset='0.2' stop-color='#FFF4B8' stop-opacity='0.35'/>"
        "<stop offset='1' stop-color='#FFF4B8' stop-opacity='0'/></radialGradient>"
    )
    rays = []
    for i in range(12):
        a = i * 30 + 15
        x1, y1 = 240 * math.cos(math.radians(a - 4)), 240 * math.sin(math.radians(a - 4))
        x2, y2 = 240 * math.cos(math.radians(a + 4)), 240 * math.sin(math.radians(a + 4))
        rays.append(path(f"M0 0L{n(x1)} {n(y1)}L{n(x2)} {n(y2)}Z", fill="url(#ray)"))
    outline = star_path(150, 80, tip=0.22, notch=0.24, bulge=0.05, cy=14)
    body = [
        circle(0, 10, 250, fill="url(#halo)"),
        group(rays, filter="url(#b6)"),
        path(outline, fill=GOLD, fill_opacity=0.8, filter="url(#b20)"),
        path(outline, fill="url(#logo)", stroke=GOLD_LINE, stroke_width=4, stroke_linejoin="round"),
        # An inner bevel: a smaller star in lighter gold.
        path(star_path(108, 58, tip=0.22, notch=0.24, bulge=0.05, cy=18), fill="#FFF4B8",
             fill_opacity=0.28),
        ellipse(-22, -82, 10, 30, fill="#FFFFFF", fill_opacity=0.65, transform="rotate(22 -22 -82)"),
        ellipse(-104, -22, 16, 7, fill="#FFFFFF", fill_opacity=0.5, transform="rotate(-14 -104 -22)"),
    ]
    for x, y, r in ((168, -120, 16), (-176, 70, 11), (150, 118, 9), (-140, -150, 8)):
        body.append(path(star_path(r, r * 0.2, count=4, cx=x, cy=y), fill="#FFFFFF"))
        body.append(circle(x, y, r * 0.8, fill="#FFF4B8", fill_opacity=0.5, filter="url(#b6)"))
    return defs, group(body, transform=f"translate({n(cx)} {n(cy)}) scale({scale})")


def splash(height):
    logo_cy = height * 0.205
    text_top, text_bottom = height * 0.33, height * 0.47

    def clear(x, y):
        # Keep the title lines and the logo free of bright stars.
        return text_top < y < text_bottom or math.hypot(x - WIDTH / 2, y - logo_cy) < 190

    body = sky(height, 20260102, clear)
    logo_defs, logo = logo_star(WIDTH / 2, logo_cy, 1.0)
    body.append(logo)
    body.append(hills(height))
    # The mascot peeks up from behind the nearest hill, glowing softly.
    m_defs, m_body = art_mascot.mascot(1, "happy", prefix="m", glow=False)
    mx, my, ms = WIDTH / 2, height - 122, 1.15
    m_defs.append(radial("mglow", mx, my - 10, 200, [(0, "#FFE27A", 0.55), (0.45, "#FFD84A", 0.2),
                                                     (1, "#FFD84A", 0)]))
    body.append(circle(mx, my - 10, 200, fill="url(#mglow)"))
    body.append(group(m_body, transform=f"translate({n(mx)} {n(my)}) scale({ms})"))
    # The hill in front of the mascot's lower half.
    h = height
    front = (f"M0 {n(h - 66)}C160 {n(h - 96)} 300 {n(h - 64)} 380 {n(h - 60)}"
             f"C480 {n(h - 56)} 600 {n(h - 90)} 720 {n(h - 84)}V{n(h)}H0Z")
    body.append(path(front, fill="#060B26"))
    body.append(path(front, fill="none", stroke="#4A5AB0", stroke_opacity=0.35, stroke_width=2))
    # The title and the tagline are part of the picture: the splash shows the
    # picture alone. The face is the app's own CJK face.
    face = "WenQuanYi Micro Hei"
    # Above the centre, where the update check's loading animation and dialogs open.
    ty, gy = height * 0.385, height * 0.445
    body.append(f'<text x="{n(WIDTH / 2)}" y="{n(ty + 4)}" font-family="{face}" font-size="92" '
                f'font-weight="bold" text-anchor="middle" fill="#E8A415" fill-opacity="0.55" '
                f'filter="url(#b6)">摘星星</text>')
    body.append(f'<text x="{n(WIDTH / 2)}" y="{n(ty)}" font-family="{face}" font-size="92" '
                f'font-weight="bold" text-anchor="middle" fill="#FFD84A" letter-spacing="8">摘星星</text>')
    body.append(f'<text x="{n(WIDTH / 2)}" y="{n(gy)}" font-family="{face}" font-size="30" '
                f'text-anchor="middle" fill="#B8C4E8" letter-spacing="2">摇一摇，摘下属于你的星星</text>')
    return svg(height, logo_defs + "".join(m_defs), body)


def main():
    os.makedirs(SRC, exist_ok=True)
    write(os.path.join(SRC, "bg.svg"), background(1280))
    write(os.path.join(SRC, "bg-480-800.svg"), background(1200))
    write(os.path.join(SRC, "index.svg"), splash(1280))
    write(os.path.join(SRC, "index-480-800.svg"), splash(1200))


if __name__ == "__main__":
    main()
