"""Arguments that ctypes would pass on quietly changed, and bitfiles the package
cannot read: each is refused with a clear error before anything changes."""

from __future__ import annotations

import json

import pytest

import kavrel
from conftest import REPOSITORY
from kavrel.description import MAX_NESTING, Description

FifoProperty = kavrel.sim.FifoProperty


def snapshot(session):
    """What a refused call must leave as it was."""
    return (
        session.closed,
        kavrel.sim.open_handle_count(),
        session.fifos["InU8"].get_property(FifoProperty.DEPTH),
        session.fifos["OutI32"].get_property(FifoProperty.ELEMENTS_QUEUED),
    )


CASES = [
    # what, call, error, words the message holds
    ("close-text-attribute", lambda s, b: s.close(attribute="x"), TypeError, "attribute"),
    ("close-negative-attribute", lambda s, b: s.close(attribute=-1), ValueError, "-1"),
    ("configure-past-size_t", lambda s, b: s.fifos["InU8"].configure(2**64 + 1024), ValueError, "18446744073709552640"),
    ("configure-negative", lambda s, b: s.fifos["InU8"].configure(-1), ValueError, "depth"),
    ("resource-with-nul", lambda s, b: kavrel.Session(b, "py\0junk"), ValueError, "NUL"),
    ("bitfile-with-nul", lambda s, b: kavrel.Session(str(b) + "\0.x", "pynul"), ValueError, "NUL"),
    ("signature-with-nul", lambda s, b: kavrel.Session(b, "pynul", signature="B0\0"), ValueError, "NUL"),
    ("resource-not-text", lambda s, b: kavrel.Session(b, 5), TypeError, "int 5"),
    ("bitfile-not-a-path", lambda s, b: kavrel.Session(5, "pynum"), TypeError, "path"),
    ("read-count-text", lambda s, b: s.fifos["OutI32"].read("5", timeout=0), TypeError, "'5'"),
    ("read-count-negative", lambda s, b: s.fifos["OutI32"].read(-1, timeout=0), ValueError, "-1"),
    ("acquire-count-float", lambda s, b: s.fifos["OutI32"].acquire_read(2.0, timeout=0), TypeError, "float"),
    ("release-negative", lambda s, b: s.fifos["OutI32"].release(-2), ValueError, "-2"),
    ("timeout-text", lambda s, b: s.fifos["OutI32"].read(1, timeout="1"), TypeError, "'1'"),
    ("timeout-nan", lambda s, b: s.fifos["OutI32"].read(1, timeout=float("nan")), ValueError, "nan"),
    ("timeout-negative", lambda s, b: s.fifos["OutI32"].read(1, timeout=-0.5), ValueError, "-0.5"),
    ("wait-timeout-text", lambda s, b: s.reserve_irq_context().wait(1, timeout="x"), TypeError, "'x'"),
    ("resource-name-not-text", lambda s, b: kavrel.resource_index(7), TypeError, "int 7"),
    ("resource-index-past-int32", lambda s, b: kavrel.resource_name(2**31), ValueError, "2147483648"),
    ("resource-tuple-too-short", lambda s, b: s.add_resources([("x",)]), ValueError, "('x',)"),
    ("resource-name-with-nul", lambda s, b: s.add_resources([("a\0b", 1)]), ValueError, "NUL"),
    ("property-value-negative", lambda s, b: s.fifos["InU8"].set_property(FifoProperty.DEPTH, -1), ValueError, "-1"),
    ("property-ptr-negative", lambda s, b: s.fifos["InU8"].set_property(FifoProperty.DEPTH, -1, "Ptr"), ValueError,
     "-1"),
    ("property-type-unknown", lambda s, b: s.fifos["InU8"].get_property(FifoProperty.DEPTH, "u64"), ValueError,
     "did you mean 'U64'"),
    ("element-type-unknown", lambda s, b: s.register(0x100, "u32"), ValueError, "did you mean 'U32'"),
    ("register-length-text", lambda s, b: s.register(0x400, "U8", "3"), TypeError, "'3'"),
    ("element-size-float", lambda s, b: s.fifo(100, kavrel.COMPOSITE, element_size=1.5), TypeError, "1.5"),
    ("element-size-zero", lambda s, b: s.fifo(100, kavrel.COMPOSITE, element_size=0), ValueError, "0"),
    ("fault-operation-not-text", lambda s, b: kavrel.sim.inject_fault(5, kavrel.InternalError), TypeError, "int 5"),
    ("trace-path-with-nul", lambda s, b: kavrel.sim.start_trace("t\0x.jsonl"), ValueError, "NUL"),
]


@pytest.mark.parametrize("call, error, words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_wrong_argument_raises_before_anything_changes(session, bitfile, call, error, words):
    before = snapshot(session)
    with pytest.raises(error) as caught:
        call(session, bitfile)
    assert words in str(caught.value)
    assert snapshot(session) == before
    # The session goes on working, and closes once.
    session.registers["ControlU16"].write(7)
    assert session.registers["ControlU16"].read() == 7
    handles = kavrel.sim.open_handle_count()
    session.close()
    assert session.closed and kavrel.sim.open_handle_count() == handles - 1


def test_an_infinite_timeout_waits_for_ever_as_none_does(session):
    session.fifos["InI32"].write([4, 5], timeout=float("inf"))
    assert list(session.fifos["OutI32"].read(2, timeout=float("inf"))) == [4, 5]
    with session.reserve_irq_context() as irq:
        session.registers["Fire"].write(True)
        assert irq.wait(session.interrupts["Done"].mask, timeout=float("inf")).asserted


def test_messages_echo_the_timeout_that_expired_and_the_closed_session(session):
    out = session.fifos["OutI32"]
    with pytest.raises(kavrel.FifoTimeout) as caught:
        out.read(3, timeout=0.01)
    assert "3 elements" in caught.value.detail and "timeout=0.01" in caught.value.detail
    assert "OutI32" in str(caught.value)
    register = session.registers["ControlU32"]
    session.close()
    with pytest.raises(kavrel.InvalidSession, match="this Session was closed"):
        register.read()
    with pytest.raises(kavrel.InvalidSession, match="this Session was closed"):
        out.read(1, timeout=0)


# ---- bitfiles the package reads itself --------------------------------------------------


def nested_demo(levels: int) -> str:
    """The demo bitfile with a comment that nests levels deep."""
    demo = json.loads((REPOSITORY / "examples" / "bitfiles" / "demo.json").read_text())
    demo["comment"] = "@"
    return json.dumps(demo).replace('"@"', "[" * levels + "]" * levels)


def test_a_bitfile_nested_past_the_limit_is_unreadable_with_a_sentence_not_a_recursion_error():
    readable = Description(nested_demo(MAX_NESTING - 1))
    assert readable.problem is None and "Gain" in readable.registers
    deep = Description(nested_demo(50_000))
    assert deep.registers == {} and str(MAX_NESTING) in deep.problem


def test_a_session_on_a_deeply_nested_bitfile_names_the_nesting(tmp_path, resource):
    path = tmp_path / "deep.json"
    path.write_text(nested_demo(2_000))  # past the JSON reader of Python, not a C stack
    try:
        session = kavrel.Session(path, resource)
    except kavrel.KavrelError as refused:
        # A target with a nesting limit of its own refuses the file with its status.
        assert refused.code < 0
        return
    with session:
        with pytest.raises(KeyError, match="nests") as caught:
            session.registers["Gain"]
        assert str(MAX_NESTING) in str(caught.value)
