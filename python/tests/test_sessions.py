"""Opening and closing sessions, the image's state, errors and warnings, resources."""

from __future__ import annotations

import gc
import json
import warnings

import pytest

import kavrel
from conftest import REPOSITORY, SIGNATURE, control_offset
from kavrel.sim import ImageState

U32 = kavrel.ELEMENT_TYPES["U32"]


@pytest.fixture
def broken(tmp_path):
    """Bitfiles that fail an open, by kind."""
    malformed = tmp_path / "malformed.json"
    malformed.write_text('{"format": "kavrel-sim-bitfile", ')
    invalid = tmp_path / "invalid.json"
    invalid.write_text(
        json.dumps(
            {"format": "kavrel-sim-bitfile", "formatVersion": 1, "image": "x", "signature": "AB",
             "registers": [{"name": "R", "offset": 0, "type": "U33", "kind": "control"}],
             "fifos": [], "interrupts": [], "model": []}
        )
    )
    return {"missing": tmp_path / "missing.json", "malformed": malformed, "invalid": invalid}


@pytest.mark.parametrize(
    "kind, error, detail",
    [
        ("missing", kavrel.SimBitfileNotFound, "missing.json"),
        ("malformed", kavrel.SimBitfileMalformed, "malformed.json"),
        ("invalid", kavrel.SimBitfileInvalid, "U33"),
    ],
)
def test_open_with_a_bad_bitfile_raises_its_code_with_the_targets_reason(broken, resource, kind, error, detail):
    with pytest.raises(error) as caught:
        kavrel.Session(broken[kind], resource)
    e = caught.value
    assert isinstance(e, kavrel.SimError) and isinstance(e, kavrel.KavrelError)
    assert e.code == error.CODE and e.function == "KavrelDll_Open"
    assert detail in e.detail and detail in str(e) and e.name in str(e)
    with pytest.raises(error):
        kavrel.sim.check_bitfile(broken[kind])


def test_open_with_another_signature_or_an_unknown_target_raises(bitfile, resource):
    with pytest.raises(kavrel.SimSignatureMismatch):
        kavrel.Session(bitfile, resource, signature="0000")
    with pytest.raises(kavrel.SimUnknownResource) as caught:
        kavrel.Session(bitfile, "9 is no name")
    # The detail is about the name that was passed, not a sentence left over from
    # an earlier bitfile.
    assert "9 is no name" in caught.value.detail
    with kavrel.Session(bitfile, resource, signature=SIGNATURE) as s:
        assert not s.closed


def test_closed_session_raises_invalid_session(bitfile, resource):
    handles = kavrel.sim.open_handle_count()
    with kavrel.Session(bitfile, resource) as s:
        register = s.registers["ControlU32"]
        assert kavrel.sim.open_handle_count() == handles + 1
    assert s.closed and s.handle == 0
    assert kavrel.sim.open_handle_count() == handles
    with pytest.raises(kavrel.InvalidSession) as caught:
        register.read()
    assert caught.value.code == -63195 and caught.value.name == "kStatusInvalidSession"
    s.close()  # closing again does nothing


def test_a_dropped_session_is_closed_when_collected(bitfile, resource):
    handles = kavrel.sim.open_handle_count()
    s = kavrel.Session(bitfile, resource)
    assert kavrel.sim.open_handle_count() == handles + 1
    del s
    gc.collect()
    assert kavrel.sim.open_handle_count() == handles


def test_run_abort_reset_and_download_move_the_image_through_its_states(bitfile, resource):
    with kavrel.Session(bitfile, resource, attribute=kavrel.sim.OPEN_NO_RUN) as s:
        assert s.state is ImageState.IDLE and kavrel.ImageState is ImageState
        s.run()
        assert s.state is ImageState.RUNNING
        with pytest.warns(kavrel.RunWarning) as caught:
            s.run()
        assert caught[0].message.code == 61003 and caught[0].message.function == "KavrelDll_Run"
        gain = s.registers["ControlU32"]
        gain.write(77)
        s.abort()
        assert s.state == ImageState.ABORTED and gain.read() == 77
        s.reset()
        assert s.state == ImageState.IDLE and gain.read() == 0
        s.run(kavrel.sim.RUN_RESET_FIRST)
        gain.write(5)
        s.download()
        assert s.state == ImageState.IDLE and gain.read() == 0


def test_sessions_on_one_target_share_its_registers_also_through_the_server(bitfile, resource):
    with kavrel.Session(bitfile, resource) as a, kavrel.Session(bitfile, kavrel.sim.SERVER_PREFIX + resource) as b:
        a.registers["ControlI64"].write(-12345)
        assert b.registers["ControlI64"].read() == -12345
        assert a.handle != b.handle


def test_bitfile_contents_are_the_file_the_session_opened(session, bitfile):
    assert json.loads(session.bitfile_contents) == json.loads(bitfile.read_text())


def test_the_shipped_demo_bitfile_describes_its_registers(resource):
    demo = REPOSITORY / "examples" / "bitfiles" / "demo.json"
    with kavrel.Session(demo, resource) as s:
        assert s.registers["FirmwareVersion"].read() == 258
        assert s.registers["Taps"].length == 4 and s.registers["Ticks"].indicator
        assert s.fifos["TargetToHost"].type.name == "I32"


def test_the_session_beyond_the_first_table_block_warns(bitfile, resource):
    sessions = []
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            while kavrel.sim.open_handle_count() < kavrel.sim.TABLE_BLOCK_SIZE:
                sessions.append(kavrel.Session(bitfile, resource))
        with pytest.warns(kavrel.SessionTableGrown):
            sessions.append(kavrel.Session(bitfile, resource))
        # The warned-about session works.
        sessions[-1].registers["ControlU8"].write(9)
        assert sessions[0].registers["ControlU8"].read() == 9
    finally:
        for s in sessions:
            s.close()


def test_resource_indexes_of_the_process(resource):
    name = f"rio:{resource}:x"
    index = kavrel.resource_index(name)
    assert kavrel.resource_index(name) == index
    assert kavrel.resource_name(index) == name
    kavrel.release_resource_index(name)
    assert kavrel.resource_name(index) == name
    kavrel.release_resource_index(name)
    with pytest.raises(kavrel.InternalError):
        kavrel.resource_name(index)
    kavrel.release_resource_index(name)  # harmless for a name no longer held


def test_registers_and_fifos_by_resource_index(session, resource):
    gain, fifo_in, fifo_out = (f"bench:{resource}:{n}" for n in ("gain", "in", "out"))
    session.add_resources([(gain, control_offset(U32)), (fifo_in, 6), (fifo_out, 7)])
    indexes = {n: kavrel.resource_index(n) for n in (gain, fifo_in, fifo_out)}
    try:
        assert session.resource_indexes() == sorted(indexes.values())
        session.register(indexes[gain], "U32", by_resource=True).write(4242)
        assert session.registers["ControlU32"].read() == 4242
        session.fifo(indexes[fifo_in], "U32", by_resource=True).write([1, 2], timeout=1)
        assert list(session.fifo(indexes[fifo_out], "U32", by_resource=True).read(2, timeout=1)) == [1, 2]
        # An index this session does not hold is refused.
        other = kavrel.resource_index(f"bench:{resource}:other")
        with pytest.raises(kavrel.ResourcePrefixShared):
            session.register(other, "U32", by_resource=True).read()
        kavrel.release_resource_index(f"bench:{resource}:other")

        with session.open_resource(indexes[gain], indexes[gain]) as child:
            assert child.resource_indexes() == [indexes[gain]]
            assert child.register(indexes[gain], "U32", by_resource=True).read() == 4242
    finally:
        for n in indexes:
            kavrel.release_resource_index(n)


def test_error_and_warning_classes_follow_the_status_tables():
    for code, row in kavrel.STATUSES.items():
        if code == 0:
            continue
        cls = getattr(kavrel, kavrel.errors.class_name(row.name))
        assert cls.CODE == code
        assert issubclass(cls, kavrel.KavrelError if code < 0 else kavrel.KavrelWarning)
        assert issubclass(cls, kavrel.SimError) == (row.source == "sim")
    unknown = kavrel.errors.error(-1234567, "KavrelDll_Run")
    assert type(unknown) is kavrel.KavrelError and unknown.name is None
    assert "-1234567" in str(unknown)
    assert type(kavrel.errors.warning(7)) is kavrel.KavrelWarning
    assert kavrel.FifoTimeout().code == -50400


def test_an_open_that_fails_without_a_sentence_echoes_what_was_passed(bitfile, resource):
    with kavrel.sim.faults() as f:
        f.inject_fault("open", kavrel.InternalError)
        with pytest.raises(kavrel.InternalError) as caught:
            kavrel.Session(bitfile, resource)
    assert caught.value.detail == f"bitfile {str(bitfile)!r}, resource {resource!r}"
