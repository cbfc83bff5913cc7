#!/usr/bin/env python3
"""Writes the mascot's clips, modules/starMan<code>-W-H.xml, one per clip code and
screen profile:

    python3 assets/tools/main/make_starman.py

Each module's root holds the inner animation "starMan<code>" (the frames the
code binds its actions to) and, for the clips that speak, the speech bubble
`bubble` (hidden) and its text `txt` (empty). The mascot is drawn around the
root's origin, the holder's position.

The mascot is animated from layers (art/mascot/body-*.svg in an arm pose,
face-*.svg with an expression, cap.svg or glasses.svg for looks 2 and 3) that a
Rig moves together: keys of position, squash and stretch (about the feet) and
turn, with a pose and a face switched at given frames. Props (the caught star,
the basket, sparkles, speed lines) are keyed beside it; a star held in the hand
follows the hand frame by frame.

Frames that the code acts on (from the clip table): catches are thrown from the
hand at the throw frame and the hand is empty after it; the full clip's frames
94-161 and the shake clip's frames 14-29 repeat seamlessly, because the code
jumps back to their first frame.

Deterministic: the same description always writes the same files.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the package folder free of caches

from artlib import write  # noqa: E402
from layoutlib import PROFILES, Node, Scale, document  # noqa: E402

MODULES = os.path.join(HERE, "..", "..", "modules")

M = 0.8            # the mascot's scale on the 720 profile (about 170 px tall)
FEET = 102         # the feet below the body's centre, in the art's units
GOLD = "#FFD84A"
TEXT = "#13245A"

FRAMES = {"01": 120, "02": 140, "111": 37, "121": 17, "131": 44, "112": 79, "122": 125, "132": 70,
          "113": 60, "123": 186, "133": 69, "114": 31, "124": 30, "134": 29, "141": 90, "151": 161, "2": 112}
SILENT = {"111", "121", "131", "2"}


# ------------------------------------------------------------------ eases, as the runtime has them

def ease(name, t):
    if name in (None, "linear"):
        return t
    if name == "quadIn":
        return t * t
    if name == "quadOut":
        return 1 - (1 - t) * (1 - t)
    if name == "quadInOut":
        return 2 * t * t if t < 0.5 else 1 - (-2 * t + 2) ** 2 / 2
    if name == "sineInOut":
        return -(math.cos(math.pi * t) - 1) / 2
    if name == "cubicOut":
        return 1 - (1 - t) ** 3
    if name == "backOut":
        c1 = 1.70158
        return 1 + (c1 + 1) * (t - 1) ** 3 + c1 * (t - 1) ** 2
    raise ValueError(name)


REST = {"x": 0.0, "y": 0.0, "sx": 1.0, "sy": 1.0, "rot": 0.0}


class Rig:
    """The mascot's layers moved as one. Keys are in 720-profile pixels (x, y of
    the body's centre from the origin), scales relative to the mascot's size, and
    degrees; a squash keeps the feet where they are."""

    def __init__(self, total, look):
        self.total = total
        self.look = look
        self.keys = {}
        self.poses = {1: "plain"}
        self.faces = {1: "normal"}
        self.props = []      # nodes drawn behind the mascot
        self.front = []      # nodes drawn over it

    def key(self, frame, ease="sineInOut", **values):  # noqa: F811 (the ease of this key)
        assert 1 <= frame <= self.total, frame
        assert set(values) <= set(REST), values
        state = dict(self.at(frame))
        state.update(values)
        self.keys[frame] = (state, ease)
        return self

    def pose(self, frame, name):
        self.poses[frame] = name
        return self

    def face(self, frame, name):
        self.faces[frame] = name
        return self

    def blink(self, frame, then=None):
        after = then or self.face_at(frame)
        self.faces[frame] = "blink"
        self.faces[frame + 3] = after
        return self

    def face_at(self, frame):
        return self.faces[max(f for f in self.faces if f <= frame)]

    def at(self, frame):
        """The rig's values at a frame, as the runtime interpolates them."""
        if not self.keys:
            return dict(REST)
        frames = sorted(self.keys)
        if frame <= frames[0]:
            return dict(self.keys[frames[0]][0])
        if frame >= frames[-1]:
            return dict(self.keys[frames[-1]][0])
        a = max(f for f in frames if f <= frame)
        b = min(f for f in frames if f > frame)
        (va, e), (vb, _) = self.keys[a], self.keys[b]
        t = ease(e, (frame - a) / (b - a))
        return {name: va[name] + (vb[name] - va[name]) * t for name in va}

    def point(self, frame, lx, ly):
        """Where a point of the art (its own units, around the body's centre) is at a
        frame, in 720-profile pixels from the origin."""
        v = self.at(frame)
        px, py = lx * M * v["sx"], ly * M * v["sy"]
        r = math.radians(v["rot"])
        x = v["x"] + px * math.cos(r) - py * math.sin(r)
        y = v["y"] + FEET * M * (1 - v["sy"]) + px * math.sin(r) + py * math.cos(r)
        return x, y

    def _transform_keys(self, node, k):
        for frame in sorted(self.keys):
            v, e = self.keys[frame]
            node.keys.add(frame, ease=e, x=v["x"] * k.s, y=(v["y"] + FEET * M * (1 - v["sy"])) * k.s,
                          sx=M * v["sx"] * k.s, sy=M * v["sy"] * k.s, rotation=v["rot"])

    def _layer(self, src, k, presses=False):
        """A layer of the mascot, moved by the rig's keys. Only the body takes
        presses: a press on the mascot starts its drag."""
        attrs = {} if presses else {"mouse": "0"}
        node = Node("symbol", src=src, scale=M * k.s, **attrs)
        self._transform_keys(node, k)
        return node

    def nodes(self, k):
        out = list(self.props)
        for table, prefix in ((self.poses, "body"), (self.faces, "face")):
            names = []
            for frame in sorted(table):
                if table[frame] not in names:
                    names.append(table[frame])
            for name in names:
                node = self._layer(f"art/mascot/{prefix}-{name}.svg", k, presses=prefix == "body")
                last = None
                for frame in sorted(table):
                    shown = "1" if table[frame] == name else "0"
                    if shown != last:
                        node.keys.add(frame, visible=shown)
                        last = shown
                out.append(node)
        if self.look == 2:
            out.append(self._layer("art/mascot/cap.svg", k))
        if self.look == 3:
            out.append(self._layer("art/mascot/glasses.svg", k))
        return out + self.front


# ------------------------------------------------------------------ props

def sym(src, k, **attrs):
    return Node("symbol", src=src, mouse="0", **attrs)


def held_star(rig, k, appear, catch, throw, hand=(84, -98), fall_from=(-30, -300)):
    """A golden star falling into the hand from above (appear..catch), held there
    (catch..throw-1) and gone from the throw frame on."""
    star = sym("art/main/gold-star.svg", k, scale=0.8 * k.s, visible="0")
    star.keys.add(1, visible="0")
    hx, hy = rig.point(catch, *hand)
    sx0, sy0 = hx + fall_from[0], hy + fall_from[1]
    for frame in range(appear, catch):
        t = ease("quadIn", (frame - appear) / (catch - appear))
        tx, ty = rig.point(frame, *hand)
        star.keys.add(frame, x=(sx0 + (tx - sx0) * t) * k.s, y=(sy0 + (ty - sy0) * t) * k.s,
                      rotation=-140 * (1 - t), scale=(0.55 + 0.25 * t) * k.s)
    star.keys.add(appear, visible="1")
    for frame in range(catch, throw):
        x, y = rig.point(frame, *hand)
        squeeze = 0.95 if frame < catch + 3 else 0.8
        star.keys.add(frame, x=x * k.s, y=y * k.s, rotation=0, scale=squeeze * k.s)
    star.keys.add(throw, visible="0")
    rig.front.append(star)
    # A flash where the star is caught.
    flash = sym("art/stars/stars_unit2.svg", k, alpha="0")
    flash.keys.add(1, alpha=0).add(catch, ease="quadOut", alpha=1, x=hx * k.s, y=hy * k.s, scale=0.5 * k.s,
                                   rotation=0)
    flash.keys.add(catch + 8, alpha=0, scale=1.4 * k.s, rotation=45)
    rig.front.append(flash)
    # A puff of sparkle where it leaves the hand.
    rx, ry = rig.point(throw, 112, 20)
    puff = sym("art/stars/stars_unit3.svg", k, alpha="0")
    puff.keys.add(1, alpha=0).add(throw, ease="quadOut", alpha=1, x=rx * k.s, y=ry * k.s, scale=0.5 * k.s)
    puff.keys.add(throw + 7, alpha=0, scale=1.2 * k.s, x=(rx + 30) * k.s, y=(ry + 10) * k.s)
    rig.front.append(puff)


def sparkle_burst(rig, k, start, centre=(0, -10), count=6, reach=150, span=16):
    """Sparkles flying out from the mascot and fading."""
    for i in range(count):
        angle = math.radians(-90 + i * 360 / count + 15)
        src = "art/stars/stars_unit2.svg" if i % 2 else "art/stars/stars_unit3.svg"
        node = sym(src, k, alpha="0", **({"tint": GOLD, "tintamount": "0.35"} if i % 3 == 0 else {}))
        x0, y0 = centre
        x1, y1 = x0 + reach * math.cos(angle), y0 + reach * math.sin(angle)
        begin = start + (i % 3)
        node.keys.add(1, alpha=0, x=x0 * k.s, y=y0 * k.s, scale=0.3 * k.s, rotation=0)
        node.keys.add(begin, ease="cubicOut", alpha=0, x=x0 * k.s, y=y0 * k.s, scale=0.3 * k.s, rotation=0)
        node.keys.add(begin + 1, ease="quadOut", alpha=1)
        node.keys.add(begin + span, x=x1 * k.s, y=y1 * k.s, scale=1.0 * k.s, rotation=90)
        node.keys.add(begin + span - 5, alpha=1)
        node.keys.add(min(begin + span + 2, rig.total), alpha=0)
        rig.front.append(node)


def glow_flash(rig, k, frame, length=10, colour="#FFFFFF", back=True):
    node = sym("art/intro/glow.svg", k, alpha="0", scale=0.6 * k.s, tint=colour, tintamount="0.5")
    node.keys.add(1, alpha=0).add(frame - length // 2, ease="quadOut", alpha=0, scale=0.5 * k.s)
    node.keys.add(frame, ease="quadIn", alpha=0.9, scale=0.9 * k.s)
    node.keys.add(min(frame + length, rig.total), alpha=0, scale=0.6 * k.s)
    (rig.props if back else rig.front).append(node)


def twinkle_loop(k, x, y, frames, offset, src="art/stars/stars_unit2.svg", scale=0.6):
    """An inline clip twinkling on its own timeline (so the parent's jumps do not break it)."""
    loop = Node("clip", frames=frames, x=x * k.s, y=y * k.s, mouse="0", children_mouse="0")
    star = sym(src, k, scale=scale * k.s)
    lo, hi = scale * 0.4 * k.s, scale * 1.1 * k.s
    star.keys.add(1, ease="sineInOut", scale=lo, alpha=0.3, rotation=0)
    star.keys.add(1 + frames // 2, ease="sineInOut", scale=hi, alpha=1, rotation=20 + offset)
    star.keys.add(frames, scale=lo, alpha=0.3, rotation=0)
    loop.add(star)
    return loop


def basket(rig, k, x, y, arrive, leave=None, overflow=False):
    """The basket beside the mascot, popping in at `arrive` (and out at `leave`),
    with golden stars heaped over its rim; when it is full they overflow."""
    holder = Node("clip", frames=1, x=x * k.s, y=y * k.s, mouse="0", children_mouse="0")
    holder.add(sym("art/intro/glow.svg", k, y=-30 * k.s, scale=0.55 * k.s, tint=GOLD, tintamount="0.7",
                   alpha="0.5"),
               sym("art/main/bag.svg", k, scale=0.5 * k.s))
    heap = ((-44, -48, -20), (4, -58, 10), (46, -46, 30), (-18, -72, -8), (24, -78, 18))
    if overflow:
        heap += ((-6, -100, 4), (52, -70, -14), (-56, -66, 26), (30, -104, -24), (-34, -94, 12))
    for sx, sy, rot in heap:
        holder.add(sym("art/main/gold-star.svg", k, x=sx * k.s, y=sy * k.s, scale=0.62 * k.s, rotation=rot))
    if overflow:
        # One that has rolled off onto the ground.
        holder.add(sym("art/main/gold-star.svg", k, x=96 * k.s, y=58 * k.s, scale=0.55 * k.s, rotation=40))
    holder.keys.add(1, alpha=0, scale=0.6)
    holder.keys.add(arrive, ease="backOut", alpha=0, scale=0.6)
    holder.keys.add(arrive + 2, alpha=1)
    holder.keys.add(arrive + 10, scale=1)
    if leave:
        holder.keys.add(leave, ease="quadIn", alpha=1, scale=1)
        holder.keys.add(min(leave + 8, rig.total), alpha=0, scale=0.6)
    rig.props.append(holder)
    return holder


# ------------------------------------------------------------------ choreography

def bob(rig, start, end, period, lift=12, squash=0.04):
    """Gentle bobbing between start and end: up at the half periods, down (a little
    squashed) at the whole ones, ending at rest on `end`."""
    frame = start
    up = True
    while frame + period // 2 < end:
        frame += period // 2
        if up:
            rig.key(frame, y=-lift, sx=1 - squash / 2, sy=1 + squash / 2)
        else:
            rig.key(frame, y=0, sx=1 + squash, sy=1 - squash)
        up = not up
    rig.key(end, y=0, sx=1, sy=1, x=0, rot=0)


def idle(code, k):
    frames = FRAMES[code]
    rig = Rig(frames, int(code[1]))
    rig.key(1, sx=1, sy=1)
    if code == "121":
        rig.key(9, y=-14, sx=0.98, sy=1.03).key(17, y=0, sx=1, sy=1)
        rig.blink(5)
    elif code == "111":
        rig.key(10, y=-14, sx=0.98, sy=1.03).key(19, y=0, sx=1.04, sy=0.96).key(28, y=-10, sx=0.99, sy=1.02)
        rig.key(37, y=0, sx=1, sy=1)
        rig.blink(14)
    else:
        rig.key(11, y=-14, sx=0.98, sy=1.03, rot=-3).key(22, y=0, sx=1.04, sy=0.96, rot=0)
        rig.key(33, y=-12, sx=0.98, sy=1.03, rot=3).key(44, y=0, sx=1, sy=1, rot=0)
        rig.face(6, "look-left").face(16, "normal").blink(30)
    return rig


def catch_clip(code, k):
    """Reaches up, catches a star from the sky, winds up and throws it into the bag,
    then is happy."""
    frames = FRAMES[code]
    catch, throw = {"112": (30, 60), "122": (59, 106), "132": (26, 58)}[code]
    rig = Rig(frames, int(code[1]))
    rig.key(1)
    if code == "122":
        # A long look about first.
        rig.key(12, x=-10, rot=-5, y=-8).face(6, "look-left")
        rig.key(26, x=10, rot=5, y=0).face(20, "look-right")
        rig.key(38, x=0, rot=0, y=-10).face(34, "normal").blink(40)
    else:
        rig.key(catch - 20 if catch > 24 else 2, y=-6)
    # Anticipation: a crouch, eyes up.
    rig.key(catch - 14, ease="quadOut", y=0, sx=1.08, sy=0.88, x=0, rot=0).face(catch - 14, "surprised")
    rig.key(catch - 8, ease="quadOut", y=-34, sx=0.94, sy=1.1).pose(catch - 8, "up")
    # The catch, high up, then the landing.
    rig.key(catch, ease="quadIn", y=-30, sx=1.02, sy=0.98).pose(catch, "wave").face(catch, "happy")
    rig.key(catch + 5, ease="quadOut", y=0, sx=1.1, sy=0.88)
    rig.key(catch + 9, y=-6, sx=0.98, sy=1.03)
    hold_end = throw - 14
    if hold_end - (catch + 9) > 20:
        # A hop for joy while holding it.
        mid = (catch + 9 + hold_end) // 2
        rig.key(mid - 6, ease="quadOut", y=0, sx=1.06, sy=0.92)
        rig.key(mid, ease="quadIn", y=-26, sx=0.96, sy=1.05)
        rig.key(mid + 6, ease="quadOut", y=0, sx=1.06, sy=0.92)
        rig.blink(mid + 10, "happy")
    rig.key(hold_end, y=0, sx=1, sy=1).face(hold_end, "normal")
    # Wind up: lean back with the star held high.
    rig.key(throw - 3, ease="quadIn", rot=-20, x=-10, sx=0.96, sy=1.05)
    # Throw: forward towards the bag, the arm out.
    rig.key(throw, ease="quadOut", rot=14, x=12, sx=1.04, sy=0.97).pose(throw, "point").face(throw, "happy")
    settle = min(throw + 6, frames - 4)
    rig.key(settle, rot=0, x=0, y=-10, sx=0.98, sy=1.03).pose(settle, "plain")
    rig.key(frames - 2, ease="quadOut", y=0, sx=1.03, sy=0.97)
    rig.key(frames, rot=0, x=0, y=0, sx=1, sy=1).face(frames - 3, "normal")
    held_star(rig, k, catch - 9, catch, throw)
    return rig


def wander_clip(code, k):
    """Floats and looks about; 113 and 133 take off at their flight frame (the code
    flies the holder while the clip waits there)."""
    frames = FRAMES[code]
    rig = Rig(frames, int(code[1]))
    rig.key(1)
    if code in ("113", "133"):
        flight = {"113": 58, "133": 61}[code]
        rig.key(8, x=-14, y=-10, rot=-6).face(4, "look-left")
        rig.key(18, x=14, y=-4, rot=6).face(13, "look-right")
        rig.key(28, x=0, y=-12, rot=0).face(24, "normal")
        if code == "133":
            rig.pose(30, "wave").face(30, "happy")
            rig.key(36, rot=8, y=-6).key(42, rot=-6, y=-12).key(48, rot=6, y=-6)
            rig.pose(50, "plain").face(50, "normal")
        else:
            rig.blink(34)
        rig.key(flight - 8, y=0, rot=0, sx=1, sy=1)
        rig.key(flight - 3, ease="quadOut", sx=1.1, sy=0.86)
        # Take-off: stretched, arms out; the clip waits on this frame during the flight.
        rig.key(flight, ease="quadIn", y=-16, sx=0.92, sy=1.1, rot=-8).pose(flight, "out").face(flight, "happy")
        rig.key(flight + 1, ease="quadOut", y=0, sx=1.08, sy=0.9, rot=0).pose(flight + 1, "plain")
        rig.key(frames, y=0, sx=1, sy=1).face(frames - 1, "normal")
        for i, (x, y) in enumerate(((-110, 60), (100, 80), (-90, -40), (110, -20))):
            trail = sym("art/stars/stars_unit2.svg", k, alpha="0", x=x * k.s, y=y * k.s, scale=0.5 * k.s)
            trail.keys.add(1, alpha=0).add(flight - 1, alpha=0).add(flight, alpha=0.9).add(flight + 1, alpha=0)
            rig.props.append(trail)
    else:
        # 123 floats about on its own: a slow figure of eight, looking, waving, a spin.
        rig.key(14, x=-40, y=-20, rot=-8).face(8, "look-left")
        rig.key(30, x=-64, y=-6, rot=-4)
        rig.key(46, x=-30, y=-30, rot=4).face(42, "normal").blink(48)
        rig.key(62, x=20, y=-10, rot=6).face(58, "look-right")
        rig.pose(70, "wave").face(70, "happy")
        rig.key(74, x=46, y=-24, rot=10).key(82, rot=-4).key(90, rot=10).key(98, x=56, y=-12, rot=0)
        rig.pose(100, "plain").face(100, "normal")
        rig.key(110, ease="quadOut", x=30, y=0, sx=1.08, sy=0.9)
        rig.key(116, ease="quadInOut", y=-40, sx=0.95, sy=1.06, rot=0).face(116, "happy")
        rig.key(132, ease="quadOut", y=-30, rot=360, sx=1, sy=1)
        rig.key(140, ease="sineInOut", y=0, sx=1.06, sy=0.92, rot=360)
        rig.key(148, x=0, y=-14, rot=360, sx=1, sy=1).face(146, "normal")
        rig.key(160, x=-12, y=-4, rot=356).blink(164)
        rig.key(174, x=0, y=-10, rot=360)
        rig.key(frames, x=0, y=0, rot=360, sx=1, sy=1)
        sparkle_burst(rig, k, 118, count=5, reach=130, span=14)
    return rig


def change_clip(code, k):
    """A spin in a shower of sparkles: the mascot is about to change its look."""
    frames = FRAMES[code]
    phrase = {"114": 6, "124": 4, "134": 5}[code]
    rig = Rig(frames, int(code[1]))
    rig.key(1)
    rig.key(phrase - 2 if phrase > 3 else 2, ease="quadOut", sx=1.1, sy=0.86).face(2, "happy")
    rig.key(phrase + 2, ease="quadInOut", y=-40, sx=0.94, sy=1.08, rot=0).pose(phrase + 2, "up")
    rig.key(phrase + 16, ease="quadOut", y=-34, rot=360, sx=1, sy=1)
    rig.pose(phrase + 16, "plain")
    rig.key(frames - 6, ease="quadOut", y=0, sx=1.08, sy=0.9, rot=360)
    rig.key(frames, y=0, sx=1, sy=1, rot=360).face(frames - 4, "normal")
    glow_flash(rig, k, phrase + 10, 12, "#FFF4B8")
    sparkle_burst(rig, k, phrase + 4, count=8, reach=170, span=14)
    return rig


def nearly_full_clip(k):
    """Worried: points at the basket beside it, nearly full."""
    frames = FRAMES["141"]
    rig = Rig(frames, 1)
    basket(rig, k, 150, 64, 2, leave=80)
    rig.key(1).key(6, x=-20, rot=-4).face(4, "look-right")
    rig.key(10, ease="quadOut", x=-24, rot=6, y=-4).pose(10, "point").face(12, "worried")
    for i, frame in enumerate(range(16, 70, 8)):
        rig.key(frame, y=-8 if i % 2 == 0 else 0, sx=0.98 if i % 2 == 0 else 1.03, sy=1.03 if i % 2 == 0 else 0.97)
    rig.face(34, "look-right").face(44, "worried").blink(58, "worried")
    rig.key(74, x=-10, rot=0, y=0, sx=1, sy=1).pose(74, "plain")
    rig.key(frames, x=0, y=0).face(84, "normal")
    drop = sym("art/mascot/sweat.svg", k, alpha="0", scale=k.s)
    x0, y0 = -24 + 58 * M, -62 * M
    drop.keys.add(1, alpha=0, x=x0 * k.s, y=y0 * k.s).add(14, ease="quadIn", alpha=0, x=x0 * k.s, y=y0 * k.s)
    drop.keys.add(16, alpha=1).add(40, x=(x0 + 4) * k.s, y=(y0 + 28) * k.s).add(36, alpha=1).add(42, alpha=0)
    rig.front.append(drop)
    return rig


def full_clip(k):
    """Pouting beside an overflowing basket; frames 94-161 repeat for good."""
    frames = FRAMES["151"]
    rig = Rig(frames, 1)
    basket(rig, k, 156, 64, 2, overflow=True)
    rig.key(1).key(8, x=-20, rot=-4).face(5, "look-right")
    rig.key(14, ease="quadOut", x=-26, rot=-10, sx=1.06, sy=0.94).pose(14, "droop").face(14, "pout")
    # Stamping in a huff.
    for frame in (24, 40, 56, 72):
        rig.key(frame, ease="quadIn", y=-18, sx=0.97, sy=1.04, rot=-6)
        rig.key(frame + 6, ease="quadOut", y=0, sx=1.08, sy=0.92, rot=-10)
    rig.face(60, "look-right").face(66, "pout")
    rig.key(88, y=0, sx=1, sy=1, rot=-8)
    # The loop: a sulky sway with a period of 34 frames; frame 161 runs into 94.
    rig.key(94, x=-26, y=0, sx=1.03, sy=0.97, rot=-8)
    rig.key(111, y=-8, sx=0.99, sy=1.02, rot=-4)
    rig.key(128, y=0, sx=1.03, sy=0.97, rot=-8)
    rig.key(145, y=-8, sx=0.99, sy=1.02, rot=-4)
    t = ease("sineInOut", 16 / 17)
    rig.key(161, y=-8 + 8 * t, sx=0.99 + 0.04 * t, sy=1.02 - 0.05 * t, rot=-4 - 4 * t)
    rig.blink(120, "pout")
    for i, (x, y) in enumerate(((150, -70), (204, -14), (110, -40))):
        rig.front.append(twinkle_loop(k, x, y, 30 + 4 * i, 7 * i, scale=0.5))
    return rig


def tap_miss_clip(k):
    """Looks around for the star, shrugs, and is sad."""
    frames = FRAMES["01"]
    rig = Rig(frames, 1)
    rig.key(1)
    rig.key(6, x=-14, rot=-6, y=-6).face(3, "look-left")
    rig.key(16, x=14, rot=6, y=-2).face(13, "look-right")
    rig.key(26, x=-8, rot=-3, y=-8).face(24, "look-left")
    # The shrug: shoulders up, arms out.
    rig.key(34, ease="quadOut", x=0, rot=0, y=0, sx=1.06, sy=0.92).pose(34, "hold").face(34, "worried")
    rig.key(40, ease="sineInOut", y=-12, sx=0.96, sy=1.05)
    rig.key(48, y=-4, sx=1, sy=1)
    # Sad: the arms droop and the body sinks.
    rig.key(58, ease="quadOut", y=10, sx=1.05, sy=0.93, rot=-4).pose(56, "droop").face(56, "sad")
    rig.key(72, y=6, rot=3).key(86, y=14, sx=1.06, sy=0.9, rot=-3).key(100, y=8, sx=1.04, sy=0.94, rot=2)
    rig.blink(92, "sad")
    rig.key(110, ease="quadOut", y=0, sx=1, sy=1, rot=0).pose(110, "plain").face(112, "normal")
    rig.key(frames)
    return rig


def tap_catch_clip(k):
    """Jumps, catches the star from the sky, throws it at frame 28, then celebrates and waves."""
    frames = FRAMES["02"]
    rig = Rig(frames, 1)
    catch, throw = 13, 28
    rig.key(1).key(4, ease="quadOut", sx=1.1, sy=0.86).face(2, "surprised")
    rig.key(8, ease="quadOut", y=-36, sx=0.94, sy=1.1).pose(6, "up")
    rig.key(catch, ease="quadIn", y=-30, sx=1.02, sy=0.98).pose(catch, "wave").face(catch, "happy")
    rig.key(18, ease="quadOut", y=0, sx=1.1, sy=0.88)
    rig.key(21, y=-4, sx=0.98, sy=1.03).face(21, "normal")
    rig.key(throw - 3, ease="quadIn", rot=-20, x=-10, sx=0.96, sy=1.05)
    rig.key(throw, ease="quadOut", rot=14, x=12, sx=1.04, sy=0.97).pose(throw, "point").face(throw, "happy")
    rig.key(36, rot=0, x=0, y=-8, sx=0.98, sy=1.03).pose(36, "plain")
    # Two hops for joy.
    for frame in (44, 60):
        rig.key(frame, ease="quadOut", y=0, sx=1.08, sy=0.9)
        rig.key(frame + 7, ease="quadIn", y=-28, sx=0.96, sy=1.05)
    rig.key(74, ease="quadOut", y=0, sx=1.06, sy=0.93)
    # Then waves goodbye to the star.
    rig.key(80, y=-6, sx=1, sy=1).pose(80, "wave")
    for i, frame in enumerate(range(88, 124, 8)):
        rig.key(frame, rot=8 if i % 2 == 0 else -4, y=-6 if i % 2 == 0 else -2)
    rig.blink(100, "happy")
    rig.key(128, rot=0, y=0).pose(128, "plain").face(128, "normal")
    rig.key(frames)
    held_star(rig, k, 5, catch, throw)
    return rig


def shake_clip(k):
    """Swept off by the shake: stretched, dizzy, speed lines streaming; frames 14-29
    repeat while the shake goes on; at 43 it tosses a star if one is pending, then
    shakes its head and comes to."""
    frames = FRAMES["2"]
    rig = Rig(frames, 1)
    rig.key(1).key(2, ease="quadOut", sx=1, sy=1)
    rig.key(7, ease="quadOut", sx=0.9, sy=1.12, rot=-12, y=-10).pose(3, "out").face(2, "surprised")
    # The loop: a wobble with a period of 16 frames; frame 29 runs into 14.
    rig.key(14, ease="sineInOut", rot=-12, y=-10, sx=0.92, sy=1.1).face(12, "dizzy")
    rig.key(18, ease="sineInOut", rot=-4, y=-4, sx=0.96, sy=1.05)
    rig.key(22, ease="sineInOut", rot=-12, y=-10, sx=0.92, sy=1.1)
    rig.key(26, ease="sineInOut", rot=-4, y=-4, sx=0.96, sy=1.05)
    t = ease("sineInOut", 3 / 4)
    rig.key(29, ease="sineInOut", rot=-4 - 8 * t, y=-4 - 6 * t, sx=0.96 - 0.04 * t, sy=1.05 + 0.05 * t)
    rig.key(36, rot=-2, y=0, sx=1, sy=1).pose(34, "plain")
    # The toss at 43.
    rig.key(41, ease="quadIn", rot=-16, x=-8, sx=0.96, sy=1.05).pose(38, "wave")
    rig.key(43, ease="quadOut", rot=12, x=10, sx=1.04, sy=0.97).pose(43, "point")
    rig.key(50, rot=0, x=0, sx=1, sy=1).pose(50, "plain")
    # Coming to: a shake of the head.
    for i, frame in enumerate(range(62, 78, 3)):
        rig.key(frame, rot=8 if i % 2 == 0 else -8)
    rig.key(80, rot=0).blink(78, "normal")
    rig.key(88, ease="quadOut", y=0, sx=1.06, sy=0.93).face(86, "happy")
    rig.key(95, ease="quadIn", y=-22, sx=0.97, sy=1.04)
    rig.key(102, ease="quadOut", y=0, sx=1.04, sy=0.96).face(104, "normal")
    rig.key(frames, sx=1, sy=1)
    # Speed lines behind, flickering on their own timeline.
    lines = Node("clip", frames=6, mouse="0", children_mouse="0", alpha="0")
    streaks = sym("art/mascot/speed-lines.svg", k, scale=0.9 * k.s)
    streaks.keys.add(1, ease="sineInOut", x=6 * k.s, alpha=1).add(3, ease="sineInOut", x=-6 * k.s, alpha=0.7)
    streaks.keys.add(6, x=4 * k.s, alpha=0.95)
    lines.add(streaks)
    lines.keys.add(1, alpha=0).add(2, ease="quadOut", alpha=0).add(6, alpha=1).add(34, alpha=1).add(42, alpha=0)
    rig.props.insert(0, lines)
    # Little stars circling the head while it is dizzy.
    ring = Node("clip", frames=16, mouse="0", children_mouse="0", y=-96 * M * k.s, alpha="0")
    orbit = sym("art/mascot/dizzy-ring.svg", k, scale=0.9 * k.s)
    orbit.keys.add(1, sx=0.9 * k.s, x=0).add(8, sx=-0.9 * k.s, x=0).add(16, sx=0.9 * k.s, x=0)
    ring.add(orbit)
    ring.keys.add(1, alpha=0).add(10, alpha=0).add(14, alpha=1).add(62, alpha=1).add(70, alpha=0)
    rig.front.append(ring)
    return rig


def build(code, k):
    if code in ("111", "121", "131"):
        return idle(code, k)
    if code in ("112", "122", "132"):
        return catch_clip(code, k)
    if code in ("113", "123", "133"):
        return wander_clip(code, k)
    if code in ("114", "124", "134"):
        return change_clip(code, k)
    return {"141": nearly_full_clip, "151": full_clip, "01": tap_miss_clip, "02": tap_catch_clip,
            "2": shake_clip}[code](k)


def module(code, k):
    rig = build(code, k)
    root = Node("clip", frames=1)
    inner = Node("clip", comment=f"the animation the code drives, {rig.total} frames", name=f"starMan{code}",
                 frames=rig.total)
    inner.add(*rig.nodes(k))
    root.add(inner)
    if code not in SILENT:
        bubble = Node("clip", comment="the speech bubble, shown while txt has a phrase", name="bubble",
                      y=-205 * k.s, visible="0", mouse="0", children_mouse="0")
        bubble.add(sym("art/mascot/bubble.svg", k, scale=0.9 * k.s))
        root.add(bubble,
                 Node("text", text="", name="txt", x=-134 * k.s, y=-236 * k.s, w=268 * k.s, h=62 * k.s,
                      size=24 * k.s, color=TEXT, align="center", multiline="1", leading=4 * k.s, mouse="0"))
    return root


def main():
    for _number, prefix, width, height in PROFILES:
        k = Scale(width, height)
        for code in FRAMES:
            header = [f"Mascot clip {code}, {width}x{height} profile: drawn around the holder's position.",
                      "Written by assets/tools/main/make_starman.py: edit the script, not this file."]
            write(os.path.join(MODULES, f"starMan{code}{prefix}.xml"), document(module(code, k), header))


if __name__ == "__main__":
    main()
