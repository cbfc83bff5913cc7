"""Writing layout files (the format of assets/README.md): elements, keyframes,
per-profile scaling and the small element helpers every layout generator uses.

Layouts are described in the 720x1280 profile's pixels and written once per
profile. A Scale turns the description into one profile's pixels: sizes and
horizontal places by the width's factor (2/3 for 480x800, 1.5 for 1080x1920),
vertical places on the stage by the height's factor (0.625 for 480x800, whose
screen is a little shorter). Parts drawn around their own origin (dialogs,
clips) scale by the width's factor alone, so they keep their shape.

How numbers and line breaks are written is a Style, given to document(): each
generator keeps the one its files were first written with, so that running it
again changes nothing.

Deterministic: the same description always writes the same text.
"""

PROFILES = [(0, "-720-1280", 720, 1280), (1, "-480-800", 480, 800), (2, "-1080-1920", 1080, 1920)]


class Scale:
    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.s = width / 720
        self.x = width / 720
        self.y = height / 1280


class Style:
    """How a file writes values: numbers with at most `small` decimals below 10
    and `large` decimals from 10 up, no trailing zeros; strings as they are;
    with `escape_breaks`, line breaks in texts as character references."""

    def __init__(self, small, large=None, escape_breaks=False):
        self.small = small
        self.large = small if large is None else large
        self.escape_breaks = escape_breaks

    def number(self, value):
        if isinstance(value, str):
            return value
        places = self.small if abs(value) < 10 else self.large
        text = f"{value:.{places}f}".rstrip("0").rstrip(".")
        return "0" if text in ("", "-0") else text

    def text(self, words):
        words = words.replace("&", "&amp;").replace("<", "&lt;")
        return words.replace("\n", "&#10;") if self.escape_breaks else words


# Six decimals keep scales of 2/3 exact enough for sizes of a thousand pixels.
FINE = Style(6)


class Keys:
    """The keyframes of one child. A key's ease applies to every property it
    starts a segment of, so two properties that need different eases from the
    same frame must start on different frames (add() refuses the clash)."""

    def __init__(self):
        self.frames = {}

    def add(self, frame, ease=None, **props):
        assert 1 <= frame, frame
        props_at, ease_at = self.frames.setdefault(frame, ({}, [None]))
        for name, value in props.items():
            assert name not in props_at or props_at[name] == value, (frame, name)
            props_at[name] = value
        if ease:
            assert ease_at[0] in (None, ease), f"frame {frame}: ease {ease_at[0]} and {ease}"
            ease_at[0] = ease
        return self

    def lines(self, frames, style):
        out = []
        for frame in sorted(self.frames):
            assert frame <= frames, f"key at {frame} past the clip's {frames} frames"
            props, ease = self.frames[frame]
            attrs = [f'f="{frame}"']
            for name, value in props.items():
                attrs.append(f'{name}="{style.number(value)}"')
            if ease[0]:
                attrs.append(f'ease="{ease[0]}"')
            out.append("<key " + " ".join(attrs) + "/>")
        return out


class Node:
    """One layout element with its attributes, children, keys and text.
    Attribute names are written without a trailing underscore (from_, for a
    keyword) and with dashes for underscores (children_mouse)."""

    def __init__(self, tag, comment=None, text=None, **attrs):
        self.tag = tag
        self.attrs = attrs
        self.children = []
        self.keys = Keys()
        self.text = text
        self.comment = comment

    def add(self, *children):
        self.children.extend(c for c in children if c is not None)
        return self

    def key(self, frame, ease=None, **props):
        """Adds keyframe values at `frame`; returns the node."""
        self.keys.add(frame, ease, **props)
        return self

    def frames(self):
        return int(self.attrs.get("frames", 1))

    def shifted(self, shift):
        """Moves this node's frame numbers (keys, from, to) by shift(frame)."""
        self.keys.frames = {shift(f): v for f, v in self.keys.frames.items()}
        for a in ("from_", "to"):
            if a in self.attrs:
                self.attrs[a] = str(shift(int(self.attrs[a])))
        return self

    def render(self, depth, parent_frames, style):
        pad = "  " * depth
        out = []
        if self.comment:
            out.append(f"{pad}<!-- {self.comment} -->")
        attrs = "".join(f' {name.rstrip("_").replace("_", "-")}="{style.number(value)}"'
                        for name, value in self.attrs.items())
        keys = self.keys.lines(parent_frames, style)
        if not self.children and not keys and self.text is None:
            out.append(f"{pad}<{self.tag}{attrs}/>")
            return out
        if self.text is not None and not self.children and not keys:
            out.append(f"{pad}<{self.tag}{attrs}>{style.text(self.text)}</{self.tag}>")
            return out
        out.append(f"{pad}<{self.tag}{attrs}>")
        if self.text is not None:
            out.append(pad + "  " + style.text(self.text))
        out.extend(f"{pad}  {line}" for line in keys)
        for child in self.children:
            out.extend(child.render(depth + 1, self.frames(), style))
        out.append(f"{pad}</{self.tag}>")
        return out


def document(root, header, style=FINE, declaration=True):
    """The file's text: an XML declaration (unless `declaration` is off), the
    header (a line or a list of lines) as a comment, then the root clip."""
    if isinstance(header, str):
        header = [header]
    lines = ['<?xml version="1.0" encoding="utf-8"?>'] if declaration else []
    lines.append("<!-- " + "\n     ".join(header) + " -->")
    return "\n".join(lines + root.render(0, root.frames(), style)) + "\n"


# ------------------------------------------------------------------ elements

def symbol(src, **attrs):
    return Node("symbol", src=src, **attrs)


def clip(frames=1, comment=None, **attrs):
    return Node("clip", comment=comment, frames=str(frames), **attrs)


def still(comment=None, **attrs):
    """A part that only shows its children and lets taps through."""
    return Node("clip", comment=comment, mouse="0", children_mouse="0", **attrs)


def label(words, x, y, w, h, size, color="#FFFFFF", align="left", **attrs):
    """A text box that lets taps through."""
    return Node("text", text=words, x=x, y=y, w=w, h=h, size=size, color=color, align=align, mouse="0", **attrs)


def shape(comment=None, **attrs):
    return Node("shape", comment=comment, **attrs)


def rect(x, y, w, h, color, alpha=1, radius=0):
    """A shape's rectangle; the radius and alpha are written only where they matter."""
    attrs = dict(x=x, y=y, w=w, h=h, color=color)
    if radius:
        attrs["radius"] = radius
    if alpha != 1:
        attrs["alpha"] = alpha
    return Node("rect", **attrs)


def ellipse(x, y, w, h, color, alpha=1):
    attrs = dict(x=x, y=y, w=w, h=h, color=color)
    if alpha != 1:
        attrs["alpha"] = alpha
    return Node("ellipse", **attrs)
