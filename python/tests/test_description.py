"""The names a session reads of its bitfile come from the simulated target's own
description of it: a bitfile the target refuses is refused here with the open's
sentence, and without the target's library the names say why they are missing."""

from __future__ import annotations

import json
from pathlib import Path

import pytest

import kavrel
from kavrel import _sim_library, description

from conftest import bench_bitfile


def bench_with(**members: object) -> str:
    text = bench_bitfile()
    text.update(members)
    return json.dumps(text)


@pytest.mark.parametrize(
    "text, sentence",
    [
        ("{\"format\": ", "not well-formed JSON"),
        (bench_with(registres=[]), 'unknown member "registres"; did you mean "registers"?'),
        (
            bench_with(registers=[{"name": "R", "offset": 0, "type": "U33", "kind": "control"}]),
            'registers[0].type: unknown element type "U33" (one of Bool, U8,',
        ),
        (bench_with(interrupts=[{"name": "Done", "number": 32}]), "interrupts[0].number"),
    ],
    ids=["not-json", "misspelled-list", "unknown-type", "interrupt-out-of-range"],
)
def test_a_bad_bitfile_is_refused_with_the_sentence_of_the_open(tmp_path: Path, resource, text, sentence):
    path = tmp_path / "bad.json"
    path.write_text(text)
    with pytest.raises(kavrel.KavrelError) as refused:
        kavrel.Session(path, resource)
    assert refused.value.detail is not None and sentence in refused.value.detail
    described = description.Description(text, str(path))
    assert described.problem == refused.value.detail
    assert described.registers == {} and described.fifos == {} and described.interrupts == {}


def test_a_session_names_what_the_description_lists(session):
    expected = bench_bitfile()
    assert list(session.registers) == [r["name"] for r in expected["registers"]]
    assert list(session.fifos) == [f["name"] for f in expected["fifos"]]
    assert session.interrupts["Done"].mask == 1 << 3
    # A length of 1 is a scalar to the target, any other an array.
    assert session.registers["ControlU32"].length is None
    assert session.registers["ArrayI16"].length == 3
    assert session.fifos["FramesIn"].element_size == 12


def test_without_the_simulated_target_the_names_say_why(monkeypatch, bitfile, resource):
    def missing():
        raise RuntimeError("this build of libKavrel.so has no simulated target")

    with kavrel.Session(bitfile, resource) as session:
        monkeypatch.setattr(_sim_library, "functions", missing)
        with pytest.raises(KeyError, match="no simulated target"):
            session.registers["ControlU32"]
        assert len(session.fifos) == 0
