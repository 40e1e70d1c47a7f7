#!/usr/bin/env python3
"""Says how many tests of a ctest run skipped and why, from the run's JUnit file (ctest
--output-junit): the lines "[ SKIPPED WHY ] Suite.Test: reason" that every test executable prints
for its skipped tests (tests/common/SkipReport.cpp), counted by reason, and the ctest entries
that show as skipped (a suite whose every test skipped, in a process that ended well). A skip
printed by a process whose entry failed (a leak reported at its exit, say) is no skip: the entry
is a failure, and its skips are only said to be left out.

    tools/skip_report.py RESULTS.xml [STAGE]
"""
import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

LINE = re.compile(r"^\[ SKIPPED WHY \] (\S+): (.*)$", re.MULTILINE)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    stage = sys.argv[2] + ": " if len(sys.argv) == 3 else ""
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"skip_report.py: {sys.argv[1]}: {error}")
    tests = {}
    entries = []
    failed = set()
    for case in cases:
        output = "".join(part.text or "" for part in case.iter("system-out"))
        if case.get("status") == "fail":
            failed.update(test for test, _ in LINE.findall(output))
            continue
        for test, reason in LINE.findall(output):
            tests[test] = reason
        if case.get("status") == "notrun":
            entries.append(case.get("name", "?"))
    failed -= tests.keys()
    if failed:
        print(f"test.sh: {stage}{len(failed)} tests that skipped in a process that then failed are not counted as skipped")
    if not tests and not entries:
        print(f"test.sh: {stage}no test skipped")
        return
    reasons = collections.Counter(tests.values())
    print(f"test.sh: {stage}{len(tests)} tests skipped, {len(entries)} ctest entries shown as skipped (every test of theirs skipped):")
    for reason, count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count:5}  {reason}")
    shown = sorted(entries)
    for entry in shown[:10]:
        print(f"  skipped entry: {entry}")
    if len(shown) > 10:
        print(f"  and {len(shown) - 10} more skipped entries")


if __name__ == "__main__":
    main()
