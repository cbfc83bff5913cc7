"""A small writer of layout files (the format of assets/README.md): nodes with
attributes, children, keyframes and text, rendered with two-space indents."""


def n(value):
    """A number with no trailing zeros: four decimals for scales and other small
    values (two would put a 720-wide bar 2 px past a 480-wide screen), two for
    places and sizes."""
    text = (f"{value:.4f}" if abs(value) < 10 else f"{value:.2f}").rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace("\n", "&#10;")


class Node:
    def __init__(self, tag, comment=None, text=None, **attrs):
        self.tag = tag
        self.attrs = attrs
        self.children = []
        self.keys = {}
        self.text = text
        self.comment = comment

    def add(self, *children):
        self.children.extend(children)
        return self

    def key(self, frame, ease=None, **props):
        """Adds keyframe values at `frame` (merged with earlier ones at that frame)."""
        props_at, ease_at = self.keys.setdefault(frame, ({}, [None]))
        props_at.update(props)
        if ease:
            assert ease_at[0] in (None, ease), (frame, ease_at[0], ease)
            ease_at[0] = ease
        return self

    def frames(self):
        return int(self.attrs.get("frames", 1))

    def shifted(self, shift):
        """Moves every frame number (keys, from, to) by shift(frame) through the tree."""
        self.keys = {shift(f): v for f, v in self.keys.items()}
        for a in ("from_", "to"):
            if a in self.attrs:
                self.attrs[a] = str(shift(int(self.attrs[a])))
        return self

    def render(self, depth, parent_frames):
        pad = "  " * depth
        out = []
        if self.comment:
            out.append(f"{pad}<!-- {self.comment} -->")
        attrs = "".join(
            f' {name.rstrip("_").replace("_", "-")}="{value if isinstance(value, str) else n(value)}"'
            for name, value in self.attrs.items())
        keys = []
        for frame in sorted(self.keys):
            assert 1 <= frame <= parent_frames, (frame, parent_frames)
            props, ease = self.keys[frame]
            parts = [f'f="{frame}"'] + [f'{k}="{v if isinstance(v, str) else n(v)}"' for k, v in props.items()]
            if ease[0]:
                parts.append(f'ease="{ease[0]}"')
            keys.append("<key " + " ".join(parts) + "/>")
        if not self.children and not keys and self.text is None:
            return out + [f"{pad}<{self.tag}{attrs}/>"]
        if self.text is not None and not self.children and not keys:
            return out + [f"{pad}<{self.tag}{attrs}>{esc(self.text)}</{self.tag}>"]
        out.append(f"{pad}<{self.tag}{attrs}>")
        if self.text is not None:
            out.append(pad + "  " + esc(self.text))
        out.extend(f"{pad}  {k}" for k in keys)
        for child in self.children:
            out.extend(child.render(depth + 1, self.frames()))
        out.append(f"{pad}</{self.tag}>")
        return out


def document(root, comment):
    lines = [f"<!-- {comment} -->"] + root.render(0, root.frames())
    return "\n".join(lines) + "\n"


def symbol(src, **attrs):
    return Node("symbol", src=src, **attrs)


def clip(frames=1, comment=None, **attrs):
    return Node("clip", comment=comment, frames=str(frames), **attrs)


def still(comment=None, **attrs):
    """A part that only shows its children and lets taps through."""
    return Node("clip", comment=comment, mouse="0", children_mouse="0", **attrs)


def label(words, x, y, w, h, size, color="#FFFFFF", align="left", **attrs):
    return Node("text", text=words, x=x, y=y, w=w, h=h, size=size, color=color, align=align, mouse="0", **attrs)


def shape(comment=None, **attrs):
    return Node("shape", comment=comment, **attrs)


def rect(x, y, w, h, color, alpha=1, radius=0):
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
