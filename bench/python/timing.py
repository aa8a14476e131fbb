"""A small timer for the Python benchmarks: best of several repeats, per call."""
import timeit


def report(label, stmt, number=200_000, repeat=5, globals=None):
    timer = timeit.Timer(stmt, globals=globals)
    best = min(timer.repeat(repeat=repeat, number=number)) / number
    print(f"{label:<50} {best * 1e9:10.1f} ns")
    return best
