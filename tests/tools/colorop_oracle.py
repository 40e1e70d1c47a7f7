#!/usr/bin/env python3
"""Reference table of the 26 colour operations.

Written on its own from the prose rules of the colour operations (not from the C++ code):
for every operation, target pixel, colour and weight pair of a fixed grid it prints one line

    <rule> <op> <target> <colour> <a> <b> <result>

rule is "shape" (colour under coverage: a = colour alpha, b = coverage) or "blit" (source
pixel under an alpha factor: a = source alpha, b = alpha factor); target, colour and result
are pixels as eight hex digits R G B A. The raster tests run this script and compare every
line with the library. Arithmetic is plain Python integers; divisions that the rules call
truncating use trunc_div (towards zero), shifts are on non-negative values only.
"""

import sys

NAMES = ["None", "AlphaBlend", "Combine", "Modulate", "Screen", "ModulateScreen", "ScreenModulate",
         "Color", "ColorWithSaturation", "ColorMulSaturation", "CopyS", "CopyV", "Copy", "Overlay",
         "Invert", "Add", "Subtract", "Average", "Min", "Max", "Lighten", "Darken", "Difference",
         "IncContrast", "DecContrast", "LightenByContrast", "DarkenByContrast"]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def hsv_of(rgb):
    r, g, b = rgb
    hi, lo = max(r, g, b), min(r, g, b)
    if hi == lo:
        return 0, 0, hi
    span = hi - lo
    sat = span * 255 // hi
    if hi == r:
        hue = trunc_div((g - b) * 255, 6 * span)
    elif hi == g:
        hue = 85 + trunc_div((b - r) * 255, 6 * span)
    else:
        hue = 170 + trunc_div((r - g) * 255, 6 * span)
    return hue % 256, sat, hi


def rgb_of(hue, sat, val):
    if sat == 0:
        return val, val, val
    six = 6 * hue
    sector, frac = six >> 8, six & 255
    p = ((255 - sat) * (val + 1)) >> 8
    if sector % 2 == 0:
        x = ((255 - (((255 - frac) * (sat + 1)) >> 8)) * (val + 1)) >> 8
        return {0: (val, x, p), 2: (p, val, x), 4: (x, p, val)}[sector]
    q = ((255 - ((frac * (sat + 1)) >> 8)) * (val + 1)) >> 8
    return {1: (q, val, p), 3: (p, q, val), 5: (val, p, q)}[sector]


def blend(d, v, w):
    """The weight blend: 0 keeps, 255 stores v, otherwise a shift by 8 (not a division by 255)."""
    if w == 0:
        return d
    if w == 255:
        return v
    return (d * (255 - w) + v * w) >> 8


def per_channel(value_of):
    def op(px, col, w):
        return tuple(blend(d, value_of(d, s), w) for d, s in zip(px[:3], col[:3])) + (px[3],)
    return op


def modulate(d, s):
    return ((d + 1) * s) >> 8


def screen(d, s):
    return 255 - (((255 - s) * (256 - d)) >> 8)


def combine(d, s):
    if d < 128:
        return (((d + 1) * s) >> 7) & ~1
    return 255 - (((255 - s) * (512 - 2 * d)) >> 8)


def modulate_screen(d, s):
    m, n = modulate(d, s), screen(d, s)
    return m if d == 0 else n if d == 255 else (m * (255 - d) + n * d) >> 8


def screen_modulate(d, s):
    m, n = modulate(d, s), screen(d, s)
    return n if d == 0 else m if d == 255 else (n * (255 - d) + m * d) >> 8


def rebuilt(build):
    """Operations that rebuild a colour through HSV and blend its R, G, B into the pixel."""
    def op(px, col, w):
        target = build(hsv_of(px[:3]), hsv_of(col[:3]), max(px[:3]), max(col[:3]))
        return tuple(blend(d, t, w) for d, t in zip(px[:3], target)) + (px[3],)
    return op


def replace_transparent(inner):
    def op(px, col, w):
        if px[3] == 0:
            return (col[0], col[1], col[2], w)
        return inner(px, col, w)
    return op


def overlay_opaque(px, col, w):
    rgb = tuple(blend(d, s, w) for d, s in zip(px[:3], col[:3]))
    return rgb + (min(255, px[3] + w),)


def direct(value_of):
    def op(px, col, w):
        return tuple(value_of(d, s, w) for d, s in zip(px[:3], col[:3])) + (px[3],)
    return op


def scale_to(px, brightest):
    m = max(px[:3])
    if m == 0:
        return (brightest, brightest, brightest, px[3])
    return tuple(c * brightest // m for c in px[:3]) + (px[3],)


def lighten(px, col, w):
    amount = ((max(col[:3]) + 1) * w) >> 8
    return scale_to(px, min(255, max(px[:3]) + amount))


def darken(px, col, w):
    amount = ((256 - max(col[:3])) * w) >> 8
    return scale_to(px, max(0, max(px[:3]) - amount))


def inc_contrast(d, s):
    t = trunc_div((4335 - 16 * s) * (d - 127), 255)
    return max(-127, min(128, t)) + 127


def dec_contrast(d, s):
    return 127 + trunc_div((d - 127) * s, 255)


def dodge(d, s, w):
    k = ((s + 1) * w) >> 8
    return 255 if k == 255 else min(255, d * 255 // (255 - k))


def burn(d, s, w):
    k = ((256 - s) * w) >> 8
    return 0 if k == 255 else max(0, min(255, trunc_div((d - k) * 255, 255 - k)))


OPS = {
    "AlphaBlend": per_channel(lambda d, s: s),
    "Combine": per_channel(combine),
    "Modulate": per_channel(modulate),
    "Screen": per_channel(screen),
    "ModulateScreen": per_channel(modulate_screen),
    "ScreenModulate": per_channel(screen_modulate),
    "Color": rebuilt(lambda t, c, tmax, cmax: rgb_of(c[0], t[1], t[2])),
    "ColorWithSaturation": rebuilt(lambda t, c, tmax, cmax: rgb_of(c[0], c[1], tmax)),
    "ColorMulSaturation": rebuilt(lambda t, c, tmax, cmax: rgb_of(c[0], ((c[1] + 1) * t[1]) >> 8, tmax)),
    "CopyS": rebuilt(lambda t, c, tmax, cmax: rgb_of(t[0], c[1], t[2])),
    "CopyV": rebuilt(lambda t, c, tmax, cmax: rgb_of(t[0], t[1], cmax)),
    "Copy": lambda px, col, w: (col[0], col[1], col[2], w),
    "Overlay": replace_transparent(overlay_opaque),
    "Invert": per_channel(lambda d, s: 255 - d),
    "Add": direct(lambda d, s, w: min(255, d + (((s + 1) * w) >> 8))),
    "Subtract": direct(lambda d, s, w: max(0, d - (((s + 1) * w) >> 8))),
    "Average": replace_transparent(per_channel(lambda d, s: (s + d) >> 1)),
    "Min": per_channel(min),
    "Max": per_channel(max),
    "Lighten": lighten,
    "Darken": darken,
    "Difference": per_channel(lambda d, s: s - d if s > d else 0),
    "IncContrast": per_channel(inc_contrast),
    "DecContrast": per_channel(dec_contrast),
    "LightenByContrast": direct(dodge),
    "DarkenByContrast": direct(burn),
}

CHANNELS = [0, 1, 100, 127, 128, 150, 254, 255]
RGB = [(v, v, v) for v in CHANNELS] + [
    (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 64, 200), (254, 1, 127), (100, 150, 128), (1, 255, 254),
    (150, 100, 0), (255, 255, 128), (0, 127, 255)]
TARGETS = [rgb + (a,) for rgb in RGB for a in (0, 200, 255)]
COLOURS = [(255, 255, 255), (0, 0, 0), (128, 128, 128), (255, 0, 0), (0, 255, 0), (0, 0, 255),
           (100, 150, 128), (254, 1, 127), (150, 100, 0), (127, 200, 255)]
# (colour alpha, coverage) for the shape rule, (source alpha, alpha factor) for the blit rule.
PAIRS = [(255, 0), (255, 1), (255, 127), (255, 128), (255, 254), (255, 255), (0, 255), (128, 255),
         (200, 128), (1, 255), (254, 254), (0, 0)]


def hexa(px):
    return "".join("%02X" % c for c in px)


def main():
    lines = []
    for name in NAMES[1:]:
        op = OPS[name]
        for target in TARGETS:
            for rgb in COLOURS:
                for a, b in PAIRS:
                    colour = rgb + (a,)
                    w = ((a + 1) * b) >> 8
                    # Shape: the drawn colour under the coverage. Blit: the source pixel under
                    # the alpha factor, weighed the same way with the roles of the factors swapped.
                    expected = hexa(op(target, colour, w))
                    for rule in ("shape", "blit"):
                        lines.append("%s %s %s %s %d %d %s\n" % (rule, name, hexa(target), hexa(colour), a, b,
                                                                 expected))
    sys.stdout.write("".join(lines))


if __name__ == "__main__":
    main()
