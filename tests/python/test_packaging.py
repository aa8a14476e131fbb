import ast
import pathlib
import re
import tomllib

import pytest

import quor

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
STUB_FILES = {"quor": "__init__.pyi", "abi": "abi.pyi", "api": "api.pyi", "chain": "chain.pyi",
              "crypto": "crypto.pyi", "time": "time.pyi"}


def test_the_version_has_one_source():
    assert quor.__version__ == PYPROJECT["version"]


def test_license_metadata_matches_the_license_file():
    assert PYPROJECT["license"] == "MIT"
    assert PYPROJECT["license-files"] == ["LICENSE"]
    assert (ROOT / "LICENSE").read_text().startswith("MIT License\n")


def test_requires_python_matches_what_the_build_accepts():
    cmake = (ROOT / "bindings" / "CMakeLists.txt").read_text()
    built_for = re.search(r"find_package\(Python (\d+\.\d+) EXACT", cmake).group(1)
    assert PYPROJECT["requires-python"] == f">={built_for},<3.{int(built_for.split('.')[1]) + 1}"
    assert f"Programming Language :: Python :: {built_for}" in PYPROJECT["classifiers"]


@pytest.mark.parametrize("module,stub", STUB_FILES.items())
def test_stubs_lie_beside_the_module_with_the_same_names(module, stub):
    # The build's python directory mirrors the wheel: the module and the
    # stub-only package quor-stubs side by side.
    path = pathlib.Path(quor.__file__).parent / "quor-stubs" / stub
    assert path.read_text() == (ROOT / "stubs" / "quor-stubs" / stub).read_text()
    tree = ast.parse(path.read_text())
    stub_all = next(ast.literal_eval(node.value) for node in tree.body
                    if isinstance(node, ast.Assign) and node.targets[0].id == "__all__")
    runtime = quor if module == "quor" else getattr(quor, module)
    assert stub_all == runtime.__all__
