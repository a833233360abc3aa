#!/usr/bin/env python3
"""The shape table in the docs is what trieq_shape_table prints now.

    check_shape_table.py TABLE_PROGRAM DOC

DOC must show the program's output exactly, between "<!-- shape table -->"
and "<!-- end of shape table -->". Exits 1 when it does not, or when the
program fails (it checks the bands' limits as it goes).
"""
import subprocess
import sys

BEGIN, END = "<!-- shape table -->\n", "<!-- end of shape table -->"


def main():
    program, doc_path = sys.argv[1], sys.argv[2]
    printed = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    doc = open(doc_path, encoding="utf-8").read()
    at, until = doc.find(BEGIN), doc.find(END)
    if at < 0 or until < at:
        print(f"{doc_path}: no shape table between the markers")
        return 1
    if doc[at + len(BEGIN):until] != printed:
        print(f"{doc_path}: the shape table differs from what {program} prints now")
        return 1
    print("the shape table is the program's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
