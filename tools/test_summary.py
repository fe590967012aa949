#!/usr/bin/env python3
"""The test command's summary, read from what ctest and the test programs
write as files rather than from their text on the terminal.

For each suite (a build tree's ctest run) it reads:
  - ctest's JUnit file (ctest --output-junit): every test run, its status;
  - ctest's list of tests as JSON (ctest --show-only=json-v1): their labels;
  - the folder of GoogleTest reports (GTEST_OUTPUT=xml:DIR/NAME.xml, set by
    the test registration): for a failed GoogleTest program, the cases that
    failed.
and prints, per suite, "SUITE: N passed, N failed (labels: LABEL N, ...)",
each failed test (and its failed cases), and a last line
"N passed, N failed" over every suite. A test that did not run (its
fixture failed, its program is missing) counts as failed, as ctest counts
it; a suite without a JUnit file counts as one failure.

Usage: test_summary.py --suite NAME JUNIT TESTS_JSON GTEST_DIR [--suite ...]
Exits 0 when every test of every suite passed, 1 otherwise.
"""

import argparse
import json
import os
import sys
import xml.etree.ElementTree as ET


def read_junit(path):
    """[(name, status)] in the file's order; None when the file is missing
    or unreadable (ctest stopped before writing it)."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    tests = []
    for suite in suites:
        for case in suite.findall("testcase"):
            status = case.get("status")
            if status is None:
                # JUnit writers without ctest's status attribute: the
                # child elements say it.
                if case.find("failure") is not None or case.find("error") is not None:
                    status = "fail"
                elif case.find("skipped") is not None:
                    status = "notrun"
                else:
                    status = "run"
            tests.append((case.get("name", "?"), status))
    return tests


def read_tests(path):
    """{test name: (labels, writes a GoogleTest report)} from ctest's JSON
    list; empty when missing. A GoogleTest program is known by the report
    its registration asks for (GTEST_OUTPUT, or NIRU_GTEST_XML for the Wine
    lane to pass on)."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    tests = {}
    for test in data.get("tests", []):
        labels = []
        gtest = False
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels = list(prop.get("value") or [])
            elif prop.get("name") == "ENVIRONMENT":
                gtest = any(v.startswith(("GTEST_OUTPUT=", "NIRU_GTEST_XML="))
                            for v in prop.get("value") or [])
        tests[test.get("name", "?")] = (labels, gtest)
    return tests


def failed_cases(gtest_dir, name):
    """The failed cases of GoogleTest program NAME ("Suite.Case: first line
    of the failure"), [] when its report lists none, None without a report."""
    path = os.path.join(gtest_dir, name + ".xml")
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None
    cases = []
    for case in root.iter("testcase"):
        failure = case.find("failure")
        if failure is None:
            failure = case.find("error")
        if failure is None:
            continue
        first = (failure.get("message") or failure.text or "").strip().splitlines()
        where = first[0] if first else ""
        full = "%s.%s" % (case.get("classname", "?"), case.get("name", "?"))
        cases.append(full + (": " + where if where else ""))
    return cases


# ctest's statuses: run (passed), fail, notrun (could not run, or a fixture
# failed), disabled (the DISABLED property: neither passed nor failed).
FAILED = ("fail", "notrun")


def summarise(suites):
    """(lines, passed, failed) for [(name, junit, tests_json, gtest_dir)]."""
    lines = []
    passed_total = failed_total = 0
    for name, junit, tests_json, gtest_dir in suites:
        tests = read_junit(junit)
        if tests is None:
            lines.append("%s: no result from ctest (no %s)" % (name, junit))
            failed_total += 1
            continue
        known = read_tests(tests_json)
        passed = sum(1 for _, status in tests if status == "run")
        failed = [test for test, status in tests if status in FAILED]
        counts = {}
        for test, _ in tests:
            for label in known.get(test, ([], False))[0]:
                counts[label] = counts.get(label, 0) + 1
        shown = ", ".join("%s %d" % (label, counts[label]) for label in sorted(counts))
        lines.append("%s: %d passed, %d failed (labels: %s)"
                     % (name, passed, len(failed), shown or "none"))
        status_of = dict(tests)
        for test in failed:
            note = " (did not run)" if status_of[test] == "notrun" else ""
            lines.append("  failed: %s%s" % (test, note))
            if status_of[test] != "fail" or not known.get(test, ([], False))[1]:
                continue
            cases = failed_cases(gtest_dir, test)
            if cases is None:
                # GoogleTest writes its report at the end: a program that
                # crashed or timed out leaves none.
                lines.append("    no report of its cases (it ended before writing one)")
            for case in cases or []:
                lines.append("    case: %s" % case)
        passed_total += passed
        failed_total += len(failed)
    lines.append("%d passed, %d failed" % (passed_total, failed_total))
    return lines, passed_total, failed_total


def main(argv):
    parser = argparse.ArgumentParser(description="the test command's summary")
    parser.add_argument("--suite", nargs=4, action="append", required=True,
                        metavar=("NAME", "JUNIT", "TESTS_JSON", "GTEST_DIR"))
    args = parser.parse_args(argv)
    lines, _, failed = summarise([tuple(s) for s in args.suite])
    print("\n".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
