#!/usr/bin/env python3
"""Generates the golden values of the section suite (iir_section_test.cpp).

One section runs 48 input samples: samples 0..23 with the coefficients of the
high shelf design's worked example (+6 dB at 1000 Hz, 44100 Hz), samples
24..47 with those of the peak design's worked example (+6 dB at 1000 Hz, q 2,
44100 Hz), loaded in between with the history kept. The coefficients are the
ten-digit values of those examples' coefficient tables, read as doubles. The
input is random.Random(7).uniform(-1, 1), 48 times.

Each output is computed in IEEE binary64 (Python floats) in the order
((((b0 x) + (b2 x2)) + (b1 x1)) - (a1 y1)) - (a2 y2); x1, x2, y1 and y2 are
the earlier inputs and outputs rounded to binary32 (through struct) as they
enter the history.

Usage:
  section_golden.py            prints the C++ tables
  section_golden.py --check F  exits 1 unless F holds them exactly
Only the standard library is used.
"""
import random
import struct
import sys

# Ten-digit coefficient tables of the two worked examples: b0, b1, b2, a1, a2.
HIGH_SHELF_PLUS_6 = ("1.962143055", "-3.566471173", "1.641363880", "-1.778232865", "0.8152686277")
PEAK_PLUS_6_Q_2 = ("1.019821701", "-1.940439629", "0.940346185", "-1.940439629", "0.960167886")
SEED = 7
COUNT = 48
CHANGE_AT = 24


def to_binary32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def run(shelf, peak, samples):
    x1 = x2 = y1 = y2 = 0.0
    last = 0.0
    out = []
    for i, x in enumerate(samples):
        b0, b1, b2, a1, a2 = shelf if i < CHANGE_AT else peak
        y = ((((b0 * x) + (b2 * x2)) + (b1 * x1)) - (a1 * y1)) - (a2 * y2)
        last = to_binary32(x)
        x2, x1 = x1, last
        y2, y1 = y1, to_binary32(y)
        out.append(y)
    return out, (last, x1, x2), (y1, y2)


def table(name, values, per_line):
    lines = ["constexpr double %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join(v.hex() + "," for v in values[i:i + per_line]))
    lines.append("};")
    return lines


def short_hex(value):
    """A binary32 value as a hexadecimal double literal without trailing zeros."""
    mantissa, exponent = value.hex().split("p")
    return mantissa.rstrip("0").rstrip(".") + "p" + exponent


def generate():
    """The tables, then the expected history: two blocks of C++ lines."""
    shelf = [float(v) for v in HIGH_SHELF_PLUS_6]
    peak = [float(v) for v in PEAK_PLUS_6_Q_2]
    rng = random.Random(SEED)
    samples = [rng.uniform(-1.0, 1.0) for _ in range(COUNT)]
    out, in_history, out_history = run(shelf, peak, samples)

    lines = [
        "constexpr double kShelfNum[] = {%s};" % ", ".join(v.hex() for v in shelf[:3]),
        "constexpr double kShelfDen[] = {%s};" % ", ".join(v.hex() for v in shelf[3:]),
        "constexpr double kPeakNum[] = {%s};" % ", ".join(v.hex() for v in peak[:3]),
        "constexpr double kPeakDen[] = {%s};" % ", ".join(v.hex() for v in peak[3:]),
    ]
    lines += table("kGoldenIn", samples, 3)
    lines += table("kGoldenOut", out, 3)
    history = []
    for i, v in enumerate(in_history):
        history.append("  EXPECT_EQ(Bits(s->InHistory()[%d]), Bits(%s));" % (i, short_hex(v)))
    for i, v in enumerate(out_history):
        history.append("  EXPECT_EQ(Bits(s->OutHistory()[%d]), Bits(%s));" % (i, short_hex(v)))
    return [lines, history]


def holds(text, block):
    """Whether the lines of block appear in text one after another."""
    return any(text[i:i + len(block)] == block for i in range(len(text) - len(block) + 1))


def main(argv):
    blocks = generate()
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="utf-8") as f:
            text = [line.rstrip("\n") for line in f]
        wrong = 0
        for block in blocks:
            if not holds(text, block):
                wrong += 1
                print("%s does not hold these lines, in this order:" % argv[2])
                print("\n".join(block))
        print("%d of %d generated blocks (%d lines) found" %
              (len(blocks) - wrong, len(blocks), sum(len(b) for b in blocks)))
        return 1 if wrong else 0
    if len(argv) != 1:
        print(__doc__)
        return 2
    for block in blocks:
        print("\n".join(block))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
