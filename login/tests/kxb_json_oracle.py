"""Checks the account-service request texts with Python's json.

The manifest holds three lines per case: its name, the text the library
wrote, and the expected document. The text must be strict JSON without
repeated keys; a value "*CONTEXT*" in the expected document stands for a
generated context.
"""
import json
import re
import sys

CONTEXT = re.compile(r"OrvantoTUTOR_CONTEXT_[1-9][0-9]*\Z")


def no_repeats(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key in %r" % keys)
    return dict(pairs)


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def same(actual, expected):
    if expected == "*CONTEXT*":
        return isinstance(actual, str) and CONTEXT.match(actual) is not None
    if isinstance(expected, dict):
        return (isinstance(actual, dict) and actual.keys() == expected.keys()
                and all(same(actual[k], expected[k]) for k in expected))
    return type(actual) is type(expected) and actual == expected


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")
    failures = 0
    for i in range(0, len(lines) - 2, 3):
        name, text, expected = lines[i:i + 3]
        try:
            actual = json.loads(text, object_pairs_hook=no_repeats,
                                parse_constant=refuse_constant)
        except ValueError as e:
            print("%s: %s: %s" % (name, e, text))
            failures += 1
            continue
        if not same(actual, json.loads(expected)):
            print("%s:\n  got      %s\n  expected %s" % (name, text, expected))
            failures += 1
    sys.exit(1 if failures else 0)


main()
