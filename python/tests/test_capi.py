"""The declaration table against the library and the C header."""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys

import pytest

import kavrel
from conftest import REPOSITORY

HEADER = REPOSITORY / "include" / "kavrel" / "kavrel.h"

# C types of the header's parameters and the ctypes types that pass them.
C_TYPES = {
    "KavrelSession": ctypes.c_uint32,
    "KavrelBool": ctypes.c_uint8,
    "KavrelIrqContext": ctypes.c_void_p,
    "uint8_t": ctypes.c_uint8,
    "uint16_t": ctypes.c_uint16,
    "uint32_t": ctypes.c_uint32,
    "uint64_t": ctypes.c_uint64,
    "int8_t": ctypes.c_int8,
    "int16_t": ctypes.c_int16,
    "int32_t": ctypes.c_int32,
    "int64_t": ctypes.c_int64,
    "float": ctypes.c_float,
    "double": ctypes.c_double,
    "size_t": ctypes.c_size_t,
    "uintptr_t": ctypes.c_size_t,
}


def exported_names():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", str(kavrel.library_path)], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if " KavrelDll_" in line}


def header_prototypes():
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None or not HEADER.is_file():
        pytest.skip("no C compiler or no header to read")
    text = subprocess.run([compiler, "-E", "-P", "-I", str(HEADER.parent.parent), str(HEADER)],
                          check=True, capture_output=True, text=True).stdout
    text = re.sub(r"__attribute__\(\(\w+\(\"\w+\"\)\)\)", "", " ".join(text.split()))
    prototypes = {}
    for name, params in re.findall(r"KavrelStatus (KavrelDll_\w+)\(([^)]*)\);", text):
        prototypes[name] = [p.strip() for p in params.split(",")]
    return prototypes


def ctypes_of(parameter: str):
    """The ctypes type that passes a C parameter declaration such as 'const char* x'."""
    declaration = re.sub(r"\bconst\b", "", parameter)
    depth = declaration.count("*")
    base = declaration.replace("*", " ").split()[0]
    if base == "char" and depth >= 1:
        t, depth = ctypes.c_char_p, depth - 1
    elif base == "void" and depth >= 1:
        t, depth = ctypes.c_void_p, depth - 1
    else:
        t = C_TYPES[base]
    for _ in range(depth):
        t = ctypes.POINTER(t)
    return t


def test_every_export_is_declared_and_nothing_else():
    declared = set(kavrel.capi.FUNCTIONS)
    assert declared == exported_names()
    assert len(declared) == 132


def test_every_declaration_has_the_headers_parameter_types():
    prototypes = header_prototypes()
    assert set(prototypes) == set(kavrel.capi.FUNCTIONS)
    mismatches = []
    for name, parameters in prototypes.items():
        expected = [ctypes_of(p) for p in parameters]
        if list(kavrel.capi.FUNCTIONS[name].argtypes) != expected:
            mismatches.append(f"{name}: {kavrel.capi.FUNCTIONS[name].argtypes} != {expected}")
    assert not mismatches, "\n".join(mismatches)


def import_in_a_fresh_interpreter(env_library, cwd):
    package_parent = os.path.dirname(os.path.dirname(kavrel.__file__))
    env = dict(os.environ, KAVREL_LIBRARY=str(env_library), PYTHONPATH=package_parent)
    return subprocess.run([sys.executable, "-c", "import kavrel"], env=env, cwd=cwd,
                          capture_output=True, text=True)


def test_a_library_that_is_not_there_or_has_no_tables_fails_the_import_clearly(tmp_path):
    missing = import_in_a_fresh_interpreter(tmp_path / "libKavrel.so", tmp_path)
    assert missing.returncode != 0
    assert "LibraryNotFound" in missing.stderr and "no such file" in missing.stderr
    alone = tmp_path / "libKavrel.so"
    shutil.copy(kavrel.library_path, alone)
    untabled = import_in_a_fresh_interpreter(alone, tmp_path)
    assert untabled.returncode != 0
    assert "LibraryNotFound" in untabled.stderr and "kavrel_tables.py" in untabled.stderr
