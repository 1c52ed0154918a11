#!/usr/bin/env python3
"""Checks jeskel's reader against Python's json module.

Each line of the manifest is "<input file>\t<output file or ->": the output
file holds what jeskel wrote after reading the input, "-" says that jeskel
refused the input. Python must refuse the same inputs and read the same tree
from every input as from jeskel's text. Prints one line per disagreement and
exits with 1 when there is any.
"""
import json
import math
import re
import sys

LONE = re.compile(r'[\ud800-\udfff]')


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def load(text):
    return json.loads(text, strict=False, parse_constant=refuse_constant)


def norm(v):
    # jeskel turns a surrogate without its partner into U+FFFD.
    if isinstance(v, str):
        return LONE.sub('\ufffd', v)
    if isinstance(v, list):
        return [norm(x) for x in v]
    if isinstance(v, dict):
        return {norm(k): norm(x) for k, x in v.items()}
    return v


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if a == b:
            return True
        # Doubles are written with 16 significant digits.
        return math.isclose(float(a), float(b), rel_tol=2e-16 * 8)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def main():
    bad = 0
    for line in open(sys.argv[1], encoding='utf-8'):
        src, out = line.rstrip('\n').split('\t')
        text = open(src, encoding='utf-8', errors='surrogatepass').read()
        try:
            expected = norm(load(text))
            accepted = True
        except (ValueError, RecursionError):
            accepted = False
        if out == '-':
            if accepted:
                print(f'{src}: jeskel refused what Python reads')
                bad += 1
            continue
        if not accepted:
            print(f'{src}: jeskel read what Python refuses')
            bad += 1
            continue
        got = load(open(out, encoding='utf-8').read())
        if not same(expected, got):
            print(f'{src}: trees differ: {expected!r} vs {got!r}')
            bad += 1
    sys.exit(1 if bad else 0)


main()
