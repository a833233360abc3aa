#!/usr/bin/python3
"""Holds an entry of a built library to running no x87 instruction.

    check_no_x87.py OBJDUMP LIBRARY ENTRY...

Disassembles LIBRARY with OBJDUMP, follows every direct call and jump from
each ENTRY (on 32-bit Windows also its name with the leading underscore)
through the functions they reach, and fails naming each x87 instruction met
on the way, and each call whose target the machine code does not name (an
indirect call, a call into another library), since what runs there cannot
be vouched for. A jump through a register or a table stays inside the
function that makes it (a switch), which is read whole.

An entry guarded for MXCSR alone (support/fp_env.h, SseEnvironment) relies
on this: the x87 control word decides nothing and no x87 flag is raised
only where no x87 instruction runs.
"""
import re
import subprocess
import sys

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(?:(?:rep|repz|repnz|lock|bnd|notrack)\s+)*(\S+)\s*(.*)$")
TARGET = re.compile(r"^([0-9a-f]+) <([^>]+)>")


def functions(objdump, library):
    """Name -> (start address, [(mnemonic, operands)]), in address order."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", library], check=True,
                          capture_output=True, text=True).stdout
    found, current = {}, None
    for line in text.splitlines():
        m = FUNCTION.match(line)
        if m:
            current = m.group(2)
            found.setdefault(current, (int(m.group(1), 16), []))
            continue
        m = INSTRUCTION.match(line)
        if m and current is not None:
            found[current][1].append((m.group(2), m.group(3)))
    return found


def is_x87(mnemonic):
    # Every x87 mnemonic starts with f (fld, fnstsw, fxsave, fwait, ...);
    # no SSE, integer or control-flow mnemonic does.
    return mnemonic.startswith("f") or mnemonic == "wait"


def check(found, entry):
    """The faults on the way from `entry`."""
    faults, seen, todo = [], set(), [entry]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        if name not in found:
            faults.append(f"{name}: reached, but not in the disassembly")
            continue
        for mnemonic, operands in found[name][1]:
            if is_x87(mnemonic):
                faults.append(f"{name}: {mnemonic} {operands}".rstrip())
            is_call = mnemonic.startswith("call")
            if not (is_call or mnemonic.startswith("j")):
                continue
            target = TARGET.match(operands)
            if target is None:
                if is_call:
                    faults.append(f"{name}: {mnemonic} {operands}, a call to no named function")
                continue
            callee = re.sub(r"[+-]0x[0-9a-f]+$", "", target.group(2))
            if "@plt" in callee or callee.startswith("__imp_"):
                faults.append(f"{name}: {mnemonic} {operands}, a call into another library")
            elif callee != name:
                todo.append(callee)
    return faults, seen


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    objdump, library, entries = sys.argv[1], sys.argv[2], sys.argv[3:]
    found = functions(objdump, library)
    failed = False
    for entry in entries:
        name = entry if entry in found else "_" + entry
        faults, seen = check(found, name)
        for fault in faults:
            print(f"{entry}: {fault}")
        print(f"{entry}: {len(seen)} functions read, {len(faults)} faults")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
