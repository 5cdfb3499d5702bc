"""The pytest plugin (kavrel_pytest): the kavrel_session fixture on the bitfile a
marker names, a fresh simulated target per test, and --kavrel-target. Each case
runs pytest on a small test file in a fresh interpreter; test_install's check runs
the plugin as pip installs it, found through the package's entry points."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import kavrel
from conftest import REPOSITORY

# The folder that holds the package and the plugin, for the inner pytest that runs
# in another folder.
PACKAGES = str(Path(kavrel.__file__).resolve().parent.parent)

TESTS = '''
import pytest

@pytest.mark.kavrel_bitfile("bitfiles/demo.json")
def test_one(kavrel_session, kavrel_resource):
    # Every target starts from the bitfile's initial values.
    assert kavrel_session.registers["Gain"].read() == 1
    kavrel_session.registers["Gain"].write(5)
    print("RESOURCE", kavrel_resource)

@pytest.mark.kavrel_bitfile("bitfiles/demo.json")
def test_two(kavrel_session, kavrel_resource):
    assert kavrel_session.registers["Gain"].read() == 1
    print("RESOURCE", kavrel_resource)

def test_without_a_marker(kavrel_session):
    pass
'''


CLOCK_TESTS = '''
import kavrel

def test_clock(virtual_clock):
    with kavrel.Session("bitfiles/demo.json", virtual_clock.target) as s:
        s.registers["Gain"].write(2)
        virtual_clock.advance(60)
        assert virtual_clock.now == 60.0 and s.registers["Gain"].read() == 2
    print("CLOCK", virtual_clock.target)
'''


def run_pytest(folder: Path, *options: str, tests: str = TESTS, conftest: str = "") -> subprocess.CompletedProcess:
    (folder / "bitfiles").mkdir()
    shutil.copy(REPOSITORY / "examples" / "bitfiles" / "demo.json", folder / "bitfiles")
    (folder / "test_board.py").write_text(tests)
    if conftest:
        (folder / "conftest.py").write_text(conftest)
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "kavrel_pytest", "-p", "no:cacheprovider", "-s", "-q",
         *options, "test_board.py"],
        cwd=folder, capture_output=True, text=True, timeout=120,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGES, os.environ.get("PYTHONPATH", "")])),
    )


def test_each_test_gets_a_fresh_simulated_target(tmp_path):
    result = run_pytest(tmp_path)
    assert "2 passed" in result.stdout and "1 error" in result.stdout, result.stdout + result.stderr
    names = re.findall(r"RESOURCE (\S+)", result.stdout)
    assert len(names) == 2 and names[0] != names[1], result.stdout
    assert 'needs @pytest.mark.kavrel_bitfile("PATH")' in result.stdout


def test_kavrel_target_runs_the_tests_on_the_target_given(tmp_path):
    result = run_pytest(tmp_path, "--kavrel-target", "lab0")
    assert "2 passed" in result.stdout, result.stdout + result.stderr
    assert re.findall(r"RESOURCE (\S+)", result.stdout) == ["lab0", "lab0"]


# One plugin has both fixtures; a conftest that still names the older module loads
# beside it without registering the plugin's option a second time.
def test_virtual_clock_comes_from_the_same_plugin_under_either_name(tmp_path):
    result = run_pytest(tmp_path, tests=TESTS + CLOCK_TESTS, conftest='pytest_plugins = ["kavrel.pytest_plugin"]\n')
    assert "3 passed" in result.stdout and "1 error" in result.stdout, result.stdout + result.stderr
    assert re.search(r"CLOCK \S+", result.stdout), result.stdout
