"""Declared targets: an undeclared resource name fails its open with the declared
names and the nearest of them, and kavrel.sim.targets() lists what exists and what
is declared."""

from __future__ import annotations

import itertools
import json

import pytest

import kavrel
from kavrel.sim import ImageState

_configs = itertools.count()


@pytest.fixture
def declared(tmp_path, monkeypatch):
    """A targets configuration of two boards, in force for the test. Each test gets a
    file of its own name, so that no configuration read earlier is taken for it."""
    path = tmp_path / f"targets{next(_configs)}.json"
    path.write_text(
        json.dumps({"targets": [{"name": "bench0", "description": "the bench board"}, {"name": "rack1"}]})
    )
    monkeypatch.setenv("KAVREL_TARGETS_CONFIG", str(path))
    return path


@pytest.mark.parametrize(
    "resource, hint",
    [
        ("bnech0", "; did you mean 'bench0'?"),  # two letters swapped
        ("rack", "; did you mean 'rack1'?"),  # one missing
        ("RACK1", "; did you mean 'rack1'?"),  # case differs
        (kavrel.sim.SERVER_PREFIX + "bench", "; did you mean 'bench0'?"),  # through the FPGA server
        ("scope7", ""),  # nothing near: no suggestion
    ],
)
def test_an_undeclared_name_fails_with_the_declared_ones_and_the_nearest(declared, bitfile, resource, hint):
    with pytest.raises(kavrel.SimUndeclaredResource) as caught:
        kavrel.Session(bitfile, resource)
    detail = caught.value.detail
    assert f"is not declared in {declared} (declared: bench0, rack1)" in detail
    if hint:
        assert detail.endswith(hint) and hint in str(caught.value)
    else:
        assert "did you mean" not in detail


def test_declared_targets_open_and_are_listed_with_their_image_state_and_sessions(declared, bitfile):
    assert kavrel.sim.configuration() == str(declared)
    with kavrel.Session(bitfile, "bench0") as s:
        s.abort()
        listed = {t.name: t for t in kavrel.sim.targets()}
        bench = listed["bench0"]
        assert bench.declared and bench.exists and bench.description == "the bench board"
        assert (bench.image, bench.bitfile, bench.sessions) == ("python-bench", str(bitfile), 1)
        assert bench.state is ImageState.ABORTED
    rack = listed["rack1"]
    assert rack.declared and not rack.exists and rack.description == ""
    assert (rack.image, rack.state, rack.sessions) == (None, None, 0)


def test_without_a_configuration_every_name_opens_and_none_is_declared(monkeypatch, tmp_path, bitfile, resource):
    monkeypatch.delenv("KAVREL_TARGETS_CONFIG", raising=False)
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))  # no kavrel/targets.json there
    assert kavrel.sim.configuration() is None
    with kavrel.Session(bitfile, resource):
        mine = [t for t in kavrel.sim.targets() if t.name == resource]
    assert len(mine) == 1 and not mine[0].declared and mine[0].description is None


def test_a_configuration_that_cannot_be_used_raises_with_its_reason(monkeypatch, tmp_path, bitfile):
    broken = tmp_path / "broken.json"
    broken.write_text('{"targets": [{"name": 7}]}')
    monkeypatch.setenv("KAVREL_TARGETS_CONFIG", str(broken))
    for call in (kavrel.sim.targets, kavrel.sim.configuration):
        with pytest.raises(kavrel.SimTargetsConfigInvalid) as caught:
            call()
        assert str(broken) in caught.value.detail
    with pytest.raises(kavrel.SimTargetsConfigInvalid) as caught:
        kavrel.Session(bitfile, "bench0")
    assert str(broken) in caught.value.detail


def test_each_name_has_its_provider_and_the_routes_are_listed_in_order(monkeypatch, tmp_path, bitfile):
    path = tmp_path / f"targets{next(_configs)}.json"
    path.write_text(
        json.dumps(
            {
                "targets": [{"name": "bench0"}],
                "providers": [{"provider": "driver", "names": ["board0", "rack-*"], "folder": "/opt/acme"}],
            }
        )
    )
    monkeypatch.setenv("KAVREL_TARGETS_CONFIG", str(path))
    assert [kavrel.sim.provider_of(n) for n in ("bench0", "rack-2", "kavrel+unix:///s/x")] == ["sim", "driver", "remote"]
    assert {t.name: t.provider for t in kavrel.sim.targets()}["bench0"] == "sim"
    assert kavrel.sim.routes() == [
        kavrel.sim.Route("driver", ["board0", "rack-*"], "/opt/acme", True),
        kavrel.sim.Route("remote", ["kavrel://*", "kavrel+unix://*"], None, False),
        kavrel.sim.Route("sim", ["*"], None, False),
    ]
    broken = tmp_path / f"targets{next(_configs)}.json"
    broken.write_text(json.dumps({"providers": [{"provider": "drvier", "names": ["b0"]}]}))
    monkeypatch.setenv("KAVREL_TARGETS_CONFIG", str(broken))
    with pytest.raises(kavrel.SimTargetsConfigInvalid) as caught:
        kavrel.sim.provider_of("b0")
    assert '"drvier" is not a provider' in caught.value.detail
