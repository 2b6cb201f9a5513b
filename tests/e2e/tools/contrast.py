#!/usr/bin/env python3
"""The contrast of the text in a picture region against what it stands on.

  convert SHOT -crop WxH+X+Y +repage -depth 8 ppm:- | contrast.py

Prints "CONTRAST GROUND": WCAG's contrast ratio between the region's median
luminance (its ground: text covers the lesser part) and the pixel farthest
from it (the text's core), and that median luminance.
"""
import sys


def luminance(r, g, b):
    def channel(c):
        s = c / 255.0
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def read_ppm(data):
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i) + 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[i + 1:i + 1 + 3 * width * height]
    return [pixels[k:k + 3] for k in range(0, len(pixels), 3)]


def main():
    values = sorted(luminance(*p) for p in read_ppm(sys.stdin.buffer.read()))
    if not values:
        print("an empty region", file=sys.stderr)
        return 1
    ground = values[len(values) // 2]
    text = max(values[0], values[-1], key=lambda v: abs(v - ground))
    print(f"{(max(ground, text) + 0.05) / (min(ground, text) + 0.05):.2f} {ground:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
