"""The docs runner: which blocks it takes, that a failing block fails the page
with its place while the blocks after it do not run, and the folder and the
environment a page runs in."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import run_docs  # noqa: E402

PAGE = """# A page

```sh
echo not marked > unmarked.txt
```

````c runnable file=x.c
int main(void) { return 0; }
````

```sh runnable
test -f x.c
echo ran > ran.txt
printf 'first\nsecond line\n'
```

```text runnable output
second line
```
"""


def test_takes_only_marked_blocks_in_order():
    blocks = run_docs.runnable_blocks("p.md", PAGE)
    assert [(b.line, b.language, b.options) for b in blocks] == [
        (7, "c", {"file": "x.c"}),
        (11, "sh", {}),
        (19, "text", {}),
    ]
    assert blocks[0].text == "int main(void) { return 0; }\n"


@pytest.mark.parametrize(
    "page, message",
    [
        ("```c runnable\nint x;\n```\n", "p.md:1: a runnable c block needs file=NAME"),
        ("```c runnable file=../x.c\n```\n", "p.md:1: file=../x.c must be a plain file name"),
        ("text\n```sh runnable\ntrue\n", "p.md:2: the block is never closed"),
        ("```text runnable output\nx\n```\n", "p.md:1: an output block must follow a block that runs"),
        (
            "```sh runnable\ntrue\n```\n```c runnable file=x.c\n```\n```text runnable output\nx\n```\n",
            "p.md:6: an output block must follow a block that runs",
        ),
    ],
)
def test_refuses_blocks_it_cannot_run(page, message):
    with pytest.raises(run_docs.PageError, match=message.replace(".", r"\.")):
        run_docs.runnable_blocks("p.md", page)


def test_runs_a_page_in_a_folder_of_its_own(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(PAGE)
    work = tmp_path / "work"
    assert run_docs.run_page(page, work, dict(os.environ)) is None
    assert (work / "page" / "ran.txt").read_text() == "ran\n"
    assert not (work / "page" / "unmarked.txt").exists()


def test_a_failing_block_fails_the_page_and_stops_it(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(
        "```sh runnable\nfalse\necho after > after.txt\n```\n\n"
        "```sh runnable\necho next > next.txt\n```\n"
    )
    failure = run_docs.run_page(page, tmp_path / "work", dict(os.environ))
    assert failure == f"{page}:1: the block exited with 1"
    assert not (tmp_path / "work" / "page" / "after.txt").exists()
    assert not (tmp_path / "work" / "page" / "next.txt").exists()


def test_an_output_block_needs_each_of_its_lines_printed(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(
        "```sh runnable\necho 'status 0'\n```\n\n"
        "```text runnable output\nstatus 0\nticks 1\n```\n"
    )
    failure = run_docs.run_page(page, tmp_path / "work", dict(os.environ))
    assert failure == f"{page}:5: the block before did not print 'ticks 1'"


@pytest.mark.parametrize(
    "expected, failure",
    [
        ("one\n...\nthree\n", None),
        ("one\n...\nfour\n", "the block before did not print 'four'"),
    ],
)
def test_an_output_block_may_leave_lines_out_and_follow_a_python_block(tmp_path, expected, failure):
    page = tmp_path / "page.md"
    page.write_text(
        "```python runnable\nprint('one'); print('two'); print('three')\n```\n\n"
        "```text runnable output\none\n```\n\nmore of the same output:\n\n"
        f"```text runnable output\n{expected}```\n"
    )
    found = run_docs.run_page(page, tmp_path / "work", dict(os.environ))
    assert found == (failure and f"{page}:11: {failure}")


@pytest.fixture
def clone(tmp_path):
    """A small repository with the entries a page's clone is made of, and a build tree."""
    source = tmp_path / "source"
    for entry in run_docs.CLONE_COPIES:
        (source / entry).parent.mkdir(parents=True, exist_ok=True)
    (source / "CMakeLists.txt").write_text("project(x)\n")
    (source / "examples").mkdir()
    (source / "examples" / "demo.json").write_text("{}\n")
    (source / "python" / "kavrel").mkdir(parents=True)
    (source / "python" / "kavrel" / "__init__.py").write_text("NAME = 'the clone'\n")
    (source / "python" / "kavrel" / "__pycache__").mkdir()
    (source / "bench" / "report.py").write_text("")
    build = tmp_path / "build"
    (build / "bin").mkdir(parents=True)
    return run_docs.Clone(source, build)


def test_a_page_with_a_clone_block_runs_in_a_copy_of_the_repository(tmp_path, clone):
    page = tmp_path / "page.md"
    page.write_text(
        "```sh runnable clone\n"
        "test -f examples/demo.json && test -f bench/report.py && test -d build/bin\n"
        "test ! -e python/kavrel/__pycache__\n"
        "echo changed > examples/demo.json\n"
        "```\n\n"
        "```python runnable\nimport kavrel; print(kavrel.NAME)\n```\n\n"
        "```text runnable output\nthe clone\n```\n"
    )
    assert run_docs.run_page(page, tmp_path / "work", dict(os.environ), clone) is None
    assert (clone.source / "examples" / "demo.json").read_text() == "{}\n"


def test_a_page_without_a_clone_block_gets_an_empty_folder(tmp_path, clone):
    page = tmp_path / "page.md"
    page.write_text("```sh runnable\ntest -z \"$(ls -A)\"\n```\n")
    assert run_docs.run_page(page, tmp_path / "work", dict(os.environ), clone) is None


def test_blocks_run_with_the_installed_tree_and_without_the_callers_settings(tmp_path, monkeypatch):
    for name in ("KAVREL_LIBRARY", "KAVREL_TARGETS_CONFIG", "LD_LIBRARY_PATH", "PYTHONPATH"):
        monkeypatch.setenv(name, "/somewhere/else")
    prefix = tmp_path / "prefix"
    env = run_docs.user_environment(prefix)
    page = tmp_path / "page.md"
    page.write_text(
        "```sh runnable\n"
        "env | grep -q '^KAVREL_' && exit 1\n"
        "test -z \"${LD_LIBRARY_PATH:-}${PYTHONPATH:-}\"\n"
        f"test \"$PKG_CONFIG_PATH\" = {prefix}/lib/pkgconfig && test \"${{PATH%%:*}}\" = {prefix}/bin\n"
        "echo home > ~/mine.txt\n"
        "```\n"
    )
    work = tmp_path / "work"
    assert run_docs.run_page(page, work, env) is None
    assert (work / ".home" / "page" / "mine.txt").read_text() == "home\n"
