"""Runs every benchmark script in bench/python/ and prints one line per case."""
import pathlib
import runpy
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here / "python"))
for script in sorted((here / "python").glob("bench_*.py")):
    print(f"== {script.stem}")
    runpy.run_path(str(script), run_name="__main__")
