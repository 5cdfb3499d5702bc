#!/usr/bin/env python3
"""Writes the seed inputs of the exports fuzz target (fuzz/corpus/exports/).

The bytes follow the reader in exports_fuzz.cpp: an action byte, then that
action's fields. The seeds open sessions and call every export once with
plain arguments and once with every pointer NULL, so that the fuzzer starts
from inputs that reach each export's main path and its NULL tests.
"""
import os
import struct

EXPORTS = 132
OPEN, FAULT, ADD, CALL = 0, 1, 2, 3


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def open_session(version_index=3, resource_flag=False):
    return bytes([OPEN, version_index, 1 if resource_flag else 0])


def call(export, null_mask=0, handle=("open", 0), target=16, value=1, count=4):
    out = bytes([CALL, export >> 8, export & 0xFF])
    kind, which = handle
    if kind == "open":
        out += bytes([0, which])
    elif kind == "closed":
        out += bytes([4, which])
    else:
        out += bytes([5]) + u32(which)
    out += bytes([0, target]) + bytes([0, value]) + bytes([count]) + u32(0) + bytes([7])
    out += b"".join(u32(i + 1) for i in range(6))
    out += bytes([null_mask, 0])
    return out


def add_resources(session=0):
    # Three names standing for registers and FIFOs.
    return bytes([ADD, session, 2, 0, 16, 1, 2, 4, 0, 3, 20, 1])


def fault(op_index, fault_index):
    return bytes([FAULT, op_index, fault_index, 1])


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "exports")
    os.makedirs(here, exist_ok=True)
    seeds = {
        "every_export": open_session() + b"".join(call(i) for i in range(EXPORTS)),
        "every_export_null": open_session() + b"".join(call(i, 0xFF) for i in range(EXPORTS)),
        "made_up_handle": open_session() + b"".join(
            call(i, handle=("value", 0x00050007)) for i in range(0, EXPORTS, 3)),
        "resource_session": open_session(3, True) + add_resources() + b"".join(
            call(i, target=t) for i in range(7, 60) for t in (0, 1, 2)),
        "old_versions": open_session(0) + open_session(2) + b"".join(
            call(i, handle=("open", s)) for i in range(EXPORTS) for s in (0, 1)),
        "faults": open_session() + b"".join(
            fault(f * 7 % 120, f % 9) + call(f % EXPORTS) for f in range(60)),
    }
    for name, data in seeds.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
