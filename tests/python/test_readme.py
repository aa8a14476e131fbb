import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_the_first_usage_example_runs():
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks, "the README has a Python example"
    exec(compile(blocks[0], "README.md", "exec"), {})
