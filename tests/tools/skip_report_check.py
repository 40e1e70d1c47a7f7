#!/usr/bin/env python3
"""Checks the skip rule of the test executables end to end: a ctest entry shows as skipped only
when every test of its process skipped and the process ended well, and test.sh's skip report
(tools/skip_report.py) counts no skip of an entry that failed. It runs the probe executable
(tests/common/SkipReportProbe.cpp) through ctest with the per-suite entries the build writes
(cmake/KestoweSuiteTests.cmake, an entry a suite and an entry a test), in a scratch folder, and
reads the entries of the build tree's own tests: each takes its skip from the exit code alone,
never from its output.

    skip_report_check.py PROBE SOURCE_DIR BUILD_DIR SKIPPED_EXIT CMAKE CTEST
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    probe, source, build, skipped_exit, cmake, ctest = sys.argv[1:]
    probe = os.path.abspath(probe)
    skipped_exit = int(skipped_exit)

    # The probe's own ends: the skip code only for a run whose every test skipped and that ended well.
    for test_filter, code in [("EverySkipped.*", skipped_exit), ("SomeSkipped.*", 0), ("SkippedThenFailedAtExit.*", 23),
                              ("SomeSkipped.Skips:EverySkipped.*", skipped_exit), ("SomeSkipped.*:EverySkipped.*", 0)]:
        run = subprocess.run([probe, "--gtest_filter=" + test_filter], capture_output=True, text=True)
        expect(run.returncode == code, f"the probe run {test_filter} ends {run.returncode}, not {code}:\n{run.stdout}{run.stderr}")

    # Through ctest, with an entry a suite and with an entry a test, as the build writes them.
    cases = {
        "suite": ({"EverySkipped.*": "notrun", "SomeSkipped.*": "run", "SkippedThenFailedAtExit.*": "fail"},
                  "2 tests skipped, 1 ctest entries shown as skipped", ["EverySkipped.*"]),
        "test": ({"EverySkipped.Skips": "notrun", "SomeSkipped.Passes": "run", "SomeSkipped.Skips": "notrun",
                  "SkippedThenFailedAtExit.Skips": "fail"},
                 "2 tests skipped, 2 ctest entries shown as skipped", ["EverySkipped.Skips", "SomeSkipped.Skips"]),
    }
    for each, (expected, counts, shown) in cases.items():
        with tempfile.TemporaryDirectory(prefix="skip-report-check-") as scratch:
            subprocess.run([cmake, "-D", "EXECUTABLE=" + probe, "-D", "RUNNER=", "-D", "WORKING_DIRECTORY=" + scratch, "-D", "LABELS=",
                            "-D", "EACH=" + each, "-D", "TIMEOUT=60", "-D", "COST=", "-D", f"SKIPPED_EXIT={skipped_exit}",
                            "-D", "OUTPUT=" + os.path.join(scratch, "listed.cmake"), "-P", os.path.join(source, "cmake", "KestoweSuiteTests.cmake")],
                           check=True)
            with open(os.path.join(scratch, "CTestTestfile.cmake"), "w") as testfile:
                testfile.write("include(listed.cmake)\n")
            results = os.path.join(scratch, "results.xml")
            run = subprocess.run([ctest, "--test-dir", scratch, "--output-junit", results], capture_output=True, text=True)
            expect(run.returncode != 0, f"{each}: ctest ends 0 although an entry failed:\n" + run.stdout)
            statuses = {case.get("name"): case.get("status") for case in ElementTree.parse(results).getroot().iter("testcase")}
            expect(statuses == expected, f"{each}: the entries end so: {statuses}")
            report = subprocess.run([os.path.join(source, "tools", "skip_report.py"), results, "asan"], capture_output=True, text=True,
                                    check=True).stdout
            lines = ["test.sh: asan: 1 tests that skipped in a process that then failed are not counted as skipped",
                     f"test.sh: asan: {counts} (every test of theirs skipped):", "      2  the probe skips"]
            for line in lines + [f"  skipped entry: {entry}" for entry in shown]:
                expect(line in report.splitlines(), f"{each}: the skip report lacks the line {line!r}:\n{report}")
            expect("SkippedThenFailedAtExit" not in report, f"{each}: the skip report shows the entry that failed:\n" + report)

    # Every entry of the tree's own test executables, per suite or per test: the exit code decides.
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True, check=True).stdout
    checked = 0
    for test in json.loads(listing)["tests"]:
        if not any(word.startswith("--gtest_filter=") for word in test.get("command", [])):
            continue
        properties = {item["name"]: item["value"] for item in test.get("properties", [])}
        expect(properties.get("SKIP_RETURN_CODE") == skipped_exit, f"{test['name']} does not take {skipped_exit} for a skip: {properties}")
        expect(not properties.get("SKIP_REGULAR_EXPRESSION"), f"{test['name']} takes a skip from its output: {properties}")
        checked += 1
    expect(checked > 0, "the build tree holds no test entry to check")

    if failures:
        shown = failures[:10] + ([f"and {len(failures) - 10} more"] if len(failures) > 10 else [])
        sys.exit("skip_report_check.py:\n" + "\n".join(shown))
    print(f"skip_report_check.py: the probe's entries and {checked} entries of the tree skip by their exit code only")


if __name__ == "__main__":
    main()
