#!/usr/bin/env python3
"""The settings table and every copy of its figures agree.

    check_settings_copies.py TABLE_PROGRAM DOC [--man PAGE] [--trieq TRIEQ]

TABLE_PROGRAM is trieq_settings_table, the one source. DOC must show its
output exactly, between "<!-- settings table -->" and
"<!-- end of settings table -->". The manual page and the help of
`trieq process` and `trieq response` quote some of its figures, rounded:
each quoted figure must be the table's, rounded to the digits it is given
with. Exits 1, naming every figure that differs.
"""
import argparse
import decimal
import re
import subprocess
import sys

BEGIN, END = "<!-- settings table -->\n", "<!-- end of settings table -->"
NUMBER = r"([0-9]+(?:\.[0-9]+)?)"


def parse(table):
    """The peak's rows by sharpness, the shelves' rows by (band, gain), and the top's frequency."""
    peak, shelves, top = {}, {}, None
    m = re.search(r"its top is the set gain, at " + NUMBER + " Hz", table)
    if m:
        top = m.group(1)
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 9 and cells[0].isdigit():
            # 3 dB below the top: Q, octaves; half gain at 3, 6, 12 dB: Q, octaves.
            peak[int(cells[0])] = cells[1:]
        elif len(cells) == 8 and cells[0].startswith(("low shelf", "high shelf")):
            shelves[(cells[0], cells[1].lstrip("±"))] = cells[2:]
    return peak, shelves, top


def agrees(quoted, exact):
    """Whether `quoted` is `exact` rounded (half to even) to the digits `quoted` has."""
    q = decimal.Decimal(quoted)
    return decimal.Decimal(exact).quantize(q, rounding=decimal.ROUND_HALF_EVEN) == q


class Checker:
    def __init__(self, peak, shelves, top):
        self.peak, self.shelves, self.top = peak, shelves, top
        self.problems = []
        self.checked = 0

    def figure(self, where, what, quoted, exact):
        self.checked += 1
        if exact is None or not agrees(quoted, exact):
            self.problems.append(f"{where}: {what} is {quoted}, the table says {exact}")

    def peak_cell(self, sharpness, column):
        row = self.peak.get(int(sharpness))
        return row[column] if row else None

    def widths(self, where, text, pattern):
        """Every 'Q x (y octave) at [sharpness] n' and ', x (y octave) at n' in `text`."""
        found = 0
        for m in re.finditer(pattern, text):
            q, octaves, sharpness = m.group("q"), m.group("oct"), m.group("s")
            self.figure(where, f"Q at sharpness {sharpness}", q, self.peak_cell(sharpness, 0))
            if octaves:
                self.figure(where, f"octaves at sharpness {sharpness}", octaves,
                            self.peak_cell(sharpness, 1))
            found += 1
        return found


def main():
    args = argparse.ArgumentParser()
    args.add_argument("program")
    args.add_argument("doc")
    args.add_argument("--man")
    args.add_argument("--trieq")
    a = args.parse_args()

    printed = subprocess.run([a.program], check=True, capture_output=True, text=True).stdout
    doc = open(a.doc, encoding="utf-8").read()
    at, until = doc.find(BEGIN), doc.find(END)
    problems = []
    if at < 0 or until < at:
        problems.append(f"{a.doc}: no settings table between the markers")
    elif doc[at + len(BEGIN):until] != printed:
        problems.append(f"{a.doc}: the settings table differs from what {a.program} prints now")

    c = Checker(*parse(printed))
    if a.man:
        # The page as groff sets it, on lines too long to break or hyphenate;
        # the ± signs out, since the table gives a boost's figures.
        man = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=20000n", "-P-cbou", a.man],
                             check=True, capture_output=True, text=True).stdout
        man = re.sub(r"\s+", " ", man.replace("±", ""))
        pattern = (r"(?:Q |, |and )(?P<q>\d+(?:\.\d+)?) \((?P<oct>\d+(?:\.\d+)?) octaves?\) at "
                   r"(?:sharpness )?(?P<s>[0-9]+)")
        if c.widths(a.man, man, pattern) < 3:
            problems.append(f"{a.man}: the widths 3 dB below the top are not where they were")
        if len(re.findall(r"sharpness \d+ is Q", man)) < 2:
            problems.append(f"{a.man}: the half-gain widths are not where they were")
        for m in re.finditer(r"sharpness (?P<s>[0-9]+) is Q (?P<six>\d+(?:\.\d+)?) (?:there at 6 dB and Q "
                             r"(?P<twelve>\d+(?:\.\d+)?) at 12 dB|and (?P<twelve2>\d+(?:\.\d+)?))", man):
            s = m.group("s")
            c.figure(a.man, f"half-gain Q at 6 dB, sharpness {s}", m.group("six"), c.peak_cell(s, 4))
            c.figure(a.man, f"half-gain Q at 12 dB, sharpness {s}",
                     m.group("twelve") or m.group("twelve2"), c.peak_cell(s, 6))
        def find(pattern, what):
            m = re.search(pattern, man)
            if not m:
                problems.append(f"{a.man}: {what} is not where it was")
            return m

        m = find(r"slightly below FREQ \((?P<top>\d+(?:\.\d+)?) Hz for 1 kHz\)", "the peak's top")
        if m:
            c.figure(a.man, "the top of a 1 kHz peak", m.group("top"), c.top)
        low6 = c.shelves.get(("low shelf 100 Hz", "6 dB"))
        m = find(r"\((?P<over>\d+(?:\.\d+)?) dB at \+?6 dB, near (?P<at>\d+(?:\.\d+)?) × FREQ\)", "the low shelf's overshoot")
        if m and low6:
            c.figure(a.man, "the low shelf's overshoot at 6 dB", m.group("over"), low6[2].split()[0])
            c.figure(a.man, "where the low shelf overshoots at 6 dB", m.group("at"), low6[3])
        m = find(r"at (?P<lo>\d+(?:\.\d+)?) to (?P<hi>\d+(?:\.\d+)?) × FREQ \((?P<six>\d+(?:\.\d+)?) × at 6 dB: "
                      r"(?P<hz>[0-9]+) Hz for a 100 Hz shelf\)", "the low shelf's half gain")
        if m and low6:
            c.figure(a.man, "the low shelf's half gain at 1 dB", m.group("lo"),
                     c.shelves[("low shelf 100 Hz", "1 dB")][1])
            c.figure(a.man, "the low shelf's half gain at 24 dB", m.group("hi"),
                     c.shelves[("low shelf 100 Hz", "24 dB")][1])
            c.figure(a.man, "the low shelf's half gain at 6 dB", m.group("six"), low6[1])
            c.figure(a.man, "the low shelf's half gain at 6 dB, Hz", m.group("hz"), low6[0].split()[0])
    if a.trieq:
        for command in ("process", "response"):
            help_text = subprocess.run([a.trieq, command, "--help"], check=True,
                                       capture_output=True, text=True).stdout
            help_text = re.sub(r"\s+", " ", help_text)
            where = f"trieq {command} --help"
            pattern = (r"(?:Q |, )(?P<q>\d+(?:\.\d+)?)(?: \((?P<oct>\d+(?:\.\d+)?) octaves?\))? at "
                       r"(?P<s>[0-9]+)\b")
            if c.widths(where, help_text, pattern) < 3:
                problems.append(f"{where}: the widths 3 dB below the top are not where they were")

    problems += c.problems
    for p in problems:
        print(p)
    print(f"{c.checked} quoted figures checked against the table; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
