"""Registers by name and by offset, of every element type, against the simulated target."""

from __future__ import annotations

import pytest

import kavrel
from conftest import array_offset, as_list, control_offset, indicator_offset, sample

TYPES = list(kavrel.ELEMENT_TYPES.values())
IDS = [t.name for t in TYPES]


@pytest.mark.parametrize("t", TYPES, ids=IDS)
def test_scalar_of_every_type_round_trips_by_name_and_by_offset(session, t):
    control = session.registers[f"Control{t.name}"]
    value = sample(t)
    control.write(value)
    back = control.read()
    assert back == value and type(back) is type(value)
    assert session.register(control_offset(t), t.name).read() == value
    # The indicator holds the bitfile's initial value, exactly, in its own type.
    assert session.registers[f"Indicator{t.name}"].read() == value
    assert session.register(indicator_offset(t), t).read() == value


@pytest.mark.parametrize("t", TYPES, ids=IDS)
def test_array_of_every_type_round_trips(session, arrays, t):
    register = session.registers[f"Array{t.name}"]
    if t.kind == "bool":
        values = [True, False, True]
    elif t.kind == "float":
        values = [0.5, -1.25, 3.0]
    else:
        values = [t.minimum, 7, t.maximum]
    register.write(values)
    back = register.read()
    if arrays == "numpy":
        import numpy as np

        assert isinstance(back, np.ndarray) and back.dtype == t.dtype
    else:
        assert isinstance(back, list)
    assert as_list(back) == values
    assert as_list(session.register(array_offset(t), t.name, 3).read()) == values


def test_numpy_array_of_the_register_type_is_written_as_it_is(session):
    np = pytest.importorskip("numpy")
    taps = np.array([-5, 0, 32767], dtype=np.int16)
    session.registers["ArrayI16"].write(taps)
    assert session.registers["ArrayI16"].read().tolist() == [-5, 0, 32767]
    # An array of another integer dtype is converted when its values fit.
    session.registers["ArrayI16"].write(np.array([1, 2, 3], dtype=np.int64))
    assert session.registers["ArrayI16"].read().tolist() == [1, 2, 3]


@pytest.mark.parametrize(
    "name, dtype, values",
    [
        ("ArrayU64", "int64", [-1, 0, 1]),
        ("ArrayI64", "uint64", [0, 1, 1 << 63]),
        ("ArrayU8", "int16", [0, 255, 256]),
        ("ArrayI32", "float64", [0.0, 1.0, 2.0]),
    ],
)
def test_numpy_values_that_do_not_fit_are_refused(session, name, dtype, values):
    np = pytest.importorskip("numpy")
    register = session.registers[name]
    before = register.read().tolist()
    with pytest.raises((OverflowError, TypeError)):
        register.write(np.array(values, dtype=dtype))
    assert register.read().tolist() == before


def test_counter_indicator_counts_its_reads(session):
    count = session.registers["Count"]
    assert [count.read() for _ in range(3)] == [0, 1, 2]


@pytest.mark.parametrize(
    "make, value, error",
    [
        (lambda s: s.registers["IndicatorU32"], 1, kavrel.SimWriteToIndicator),
        (lambda s: s.register(control_offset(kavrel.ELEMENT_TYPES["U32"]), "I32"), 1, kavrel.SimRegisterTypeMismatch),
        (lambda s: s.register(0x7FFF0, "U32"), 1, kavrel.SimUnknownRegister),
        (lambda s: s.register(array_offset(kavrel.ELEMENT_TYPES["I16"]), "I16", 2), [1, 2], kavrel.SimRegisterLengthMismatch),
        (lambda s: s.register(array_offset(kavrel.ELEMENT_TYPES["I16"]), "I16"), 1, kavrel.SimRegisterLengthMismatch),
    ],
    ids=["indicator", "type", "offset", "length", "scalar-on-array"],
)
def test_access_the_bitfile_does_not_allow_raises_the_targets_code(session, make, value, error):
    register = make(session)
    with pytest.raises(error) as caught:
        register.write(value)
    assert caught.value.code == error.CODE
    assert caught.value.name == "kSimStatus" + error.__name__[len("Sim") :]
    assert caught.value.function.startswith("KavrelDll_Write")
    assert isinstance(caught.value, kavrel.SimError)


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("ControlU8", 256, OverflowError),
        ("ControlU8", -1, OverflowError),
        ("ControlI8", -129, OverflowError),
        ("ControlU64", 1 << 64, OverflowError),
        ("ControlI32", 1.5, TypeError),
        ("ControlU16", "7", TypeError),
        ("ArrayU8", [1, 2, 300], OverflowError),
        ("ArrayI64", [1, 2.5, 3], TypeError),
    ],
)
def test_values_that_do_not_fit_are_refused_before_the_target(session, arrays, name, value, error):
    register = session.registers[name]
    before = register.read()
    with pytest.raises(error):
        register.write(value)
    after = register.read()
    assert (as_list(after) == as_list(before)) if register.length else after == before


@pytest.mark.parametrize(
    "mapping, name, hint",
    [
        ("registers", "ControlU23", "did you mean 'ControlU32'"),
        ("registers", "controlu32", "did you mean 'ControlU32'"),
        ("fifos", "OutI23", "did you mean 'OutI32'"),
        ("interrupts", "Dnoe", "did you mean 'Done'"),
        ("registers", "Nothing", None),
    ],
)
def test_a_name_the_bitfile_lacks_is_a_key_error_with_the_closest_names(session, mapping, name, hint):
    with pytest.raises(KeyError) as caught:
        getattr(session, mapping)[name]
    message = str(caught.value)
    assert repr(name) in message
    assert (hint in message) if hint else ("did you mean" not in message)
    assert "ControlU32" in session.registers and len(session.registers) == 3 * len(TYPES) + 2
