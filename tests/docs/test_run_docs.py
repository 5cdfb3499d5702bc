"""The docs runner: which blocks it takes, and that a failing block fails the page
with its place, while the blocks after it do not run."""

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
        ("```text runnable output\nx\n```\n", "p.md:1: an output block must follow a runnable shell block"),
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
