#!/usr/bin/env python3
"""Which test executables a filter needs, and which tests it runs.

    select_tests.py MANIFEST [FILTER]

MANIFEST is the kestowe_tests.txt that CMake writes into a build folder ("target<TAB>source"
per line). FILTER is either a path (a test folder or file, "tests/mwindows/core",
"tests/kernel/MStringTest.cpp", or a library folder such as "mlibrary/kernel" or just "kernel",
meaning its tests) or else a regular expression over test names ("Suite.Name") and test file
names ("MString", "MXml.*Binary"). Prints the targets to build, one per line, after a first line
with the regular expression for `ctest -R` (empty when every test of those targets runs). Prints
nothing when the filter selects no test of this build folder.
"""

import os
import re
import sys

TEST_MACRO = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)


def read_manifest(path):
    entries = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            line = line.rstrip("\n")
            if "\t" in line:
                target, source = line.split("\t", 1)
                entries.append((target, os.path.realpath(source)))
    return entries


def test_names(source):
    """(suite, name) of every test the file defines."""
    try:
        with open(source, encoding="utf-8", errors="replace") as file:
            return TEST_MACRO.findall(file.read())
    except OSError:
        return []


def suites_regex(suites, end):
    """A ctest regular expression for the tests of these suites whose names go on with `end`."""
    # Parameterised and typed tests carry a prefix and a suffix around the suite name.
    return "(^|/)(" + "|".join(sorted(suites)) + r")(/[0-9]+)?" + end


def as_path(text, root):
    """The test path a filter names, or None when it is not a path."""
    # A library folder means its tests: its own path holds sources, never tests.
    if text.startswith("mlibrary/"):
        text = os.path.join("tests", text[len("mlibrary/"):])
    candidates = [text, os.path.join(root, text), os.path.join(root, "tests", text)]
    for candidate in candidates:
        if os.path.exists(candidate):
            return os.path.realpath(candidate)
    return None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    entries = read_manifest(sys.argv[1])
    text = sys.argv[2] if len(sys.argv) == 3 else ""
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))

    if not text:
        chosen, regex = entries, ""
    else:
        path = as_path(text, root)
        if path is not None:
            chosen = [(t, s) for t, s in entries if s == path or s.startswith(path + os.sep)]
            suites = sorted({suite for _, s in chosen for suite, _ in test_names(s)})
            if not suites:
                return
            regex = suites_regex(suites, r"\.")
        else:
            try:
                pattern = re.compile(text)
            except re.error as error:
                sys.exit(f"select_tests: not a folder and not a regular expression: {text} ({error})")
            chosen, whole, named = [], set(), set()
            for target, source in entries:
                tests = test_names(source)
                if pattern.search(os.path.basename(source)):
                    whole.update(suite for suite, _ in tests)
                else:
                    matching = {suite for suite, name in tests if pattern.search(f"{suite}.{name}")}
                    if not matching:
                        continue
                    named.update(matching)
                chosen.append((target, source))
            # Most executables run a test per suite ("Suite.*"): those run the whole suite of a
            # matching test. Executables that run a test per process run only the matching ones.
            parts = [text]
            if whole:
                parts.append(suites_regex(whole, r"\."))
            if named:
                parts.append(suites_regex(named, r"\.\*$"))
            regex = "|".join(parts)
    if not chosen:
        return
    print(regex)
    for target in sorted({t for t, _ in chosen}):
        print(target)


if __name__ == "__main__":
    main()
