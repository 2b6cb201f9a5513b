#!/usr/bin/env python3
"""Which tones sound along a recording, window by window.

    tones.py RECORDING FROM TO STEP HZ...

RECORDING is raw 16-bit stereo at 44100 Hz (what tests/e2e/lib.sh records).
For each window of STEP seconds from offset FROM to TO, prints the window's
start and, for each HZ, the amplitude (0..1, a full-scale sine being 1) of
that frequency in the left channel (Goertzel). Two tones a few hundred Hz
apart are told apart in windows of 50 ms and more, also when both sound.
"""
import array
import math
import sys

RATE = 44100


def main():
    path, start, end, step = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    freqs = [float(f) for f in sys.argv[5:]]
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    size = int(step * RATE)
    coeffs = [2 * math.cos(2 * math.pi * f / RATE) for f in freqs]
    t = max(start, 0.0)
    while t + step <= end + 1e-9:
        first = int(t * RATE)
        window = left[first:first + size]
        if len(window) < size:
            break
        out = ["%.3f" % t]
        for c in coeffs:
            s1 = s2 = 0.0
            for x in window:
                s0 = x + c * s1 - s2
                s2, s1 = s1, s0
            power = s1 * s1 + s2 * s2 - c * s1 * s2
            out.append("%.3f" % (2 * math.sqrt(max(power, 0.0)) / size / 32768))
        print(" ".join(out))
        t += step


if __name__ == "__main__":
    main()
