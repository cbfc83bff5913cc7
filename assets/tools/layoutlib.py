"""Writing layout files: elements, keyframes and per-profile scaling.

Layouts are described in the 720x1280 profile's pixels and written once per
profile. A Scale turns the description into one profile's pixels: sizes and
horizontal places by the width's factor (2/3 for 480x800, 1.5 for 1080x1920),
vertical places on the stage by the height's factor (0.625 for 480x800, whose
screen is a little shorter). Parts drawn around their own origin (dialogs,
clips) scale by the width's factor alone, so they keep their shape.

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


def n(value):
    """A number with at most six decimals and no trailing zeros (scales of 2/3 stay exact
    enough for sizes of a thousand pixels)."""
    if isinstance(value, str):
        return value
    text = f"{value:.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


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

    def lines(self, frames):
        out = []
        for frame in sorted(self.frames):
            assert frame <= frames, f"key at {frame} past the clip's {frames} frames"
            props, ease = self.frames[frame]
            attrs = [f'f="{frame}"']
            for name, value in props.items():
                attrs.append(f'{name}="{n(value)}"')
            if ease[0]:
                attrs.append(f'ease="{ease[0]}"')
            out.append("<key " + " ".join(attrs) + "/>")
        return out


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;")


class Node:
    """One layout element with its attributes, children, keys and text.
    Attribute names with underscores are written with dashes (children_mouse)."""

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

    def frames(self):
        return int(self.attrs.get("frames", 1))

    def render(self, depth, parent_frames):
        pad = "  " * depth
        out = []
        if self.comment:
            out.append(f"{pad}<!-- {self.comment} -->")
        attrs = "".join(f' {name.replace("_", "-")}="{n(value)}"' for name, value in self.attrs.items())
        keys = self.keys.lines(parent_frames)
        if not self.children and not keys and self.text is None:
            out.append(f"{pad}<{self.tag}{attrs}/>")
            return out
        if self.text is not None and not self.children and not keys:
            out.append(f"{pad}<{self.tag}{attrs}>{escape(self.text)}</{self.tag}>")
            return out
        out.append(f"{pad}<{self.tag}{attrs}>")
        if self.text is not None:
            out.append(pad + "  " + escape(self.text))
        out.extend(f"{pad}  {line}" for line in keys)
        for child in self.children:
            out.extend(child.render(depth + 1, self.frames()))
        out.append(f"{pad}</{self.tag}>")
        return out


def document(root, header):
    """The file's text: an XML declaration, a comment, then the root clip."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!-- " + "\n     ".join(header) + " -->"]
    return "\n".join(lines + root.render(0, root.frames())) + "\n"


def write(path, text):
    """Writes through a temporary file and a rename."""
    import os
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(tmp, path)
