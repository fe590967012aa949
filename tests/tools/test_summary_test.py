#!/usr/bin/env python3
"""tools/test_summary.py on crafted ctest and GoogleTest files: counts per
suite and label, failed tests and their failed cases, tests that did not
run, a GoogleTest program that left no report, a suite without results,
and the exit status.
Usage: test_summary_test.py TOOLS_DIR"""

import json
import os
import subprocess
import sys
import tempfile

tools = sys.argv[1]
script = os.path.join(tools, "test_summary.py")

# ctest's JUnit file: two passed, one failed GoogleTest program, one failed
# script, one that did not run (its fixture failed), one disabled.
JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="6" failures="2" disabled="1" skipped="1" hostname="" time="9">
  <testcase name="alpha_tests" classname="alpha_tests" time="1.5" status="run">
    <system-out>[  PASSED  ] 3 tests.</system-out>
  </testcase>
  <testcase name="beta_win_tests" classname="beta_win_tests" time="2.0" status="fail">
    <failure message="Failed"/>
    <system-out>[  FAILED  ] BetaTest.Wraps</system-out>
  </testcase>
  <testcase name="gamma_script" classname="gamma_script" time="0.4" status="fail">
    <failure message="Failed"/>
  </testcase>
  <testcase name="delta_win_tests" classname="delta_win_tests" time="0" status="notrun">
    <skipped message="Fixture dependency failed"/>
  </testcase>
  <testcase name="epsilon_fuzz" classname="epsilon_fuzz" time="5.0" status="run"/>
  <testcase name="zeta_off" classname="zeta_off" time="0" status="disabled">
    <skipped message="Disabled"/>
  </testcase>
  <testcase name="eta_win_tests" classname="eta_win_tests" time="600" status="fail">
    <failure message="Timeout"/>
  </testcase>
</testsuite>
"""


def prop(name, value):
    return {"name": name, "value": value}


TESTS = {"kind": "ctestInfo", "version": {"major": 1, "minor": 0}, "tests": [
    {"name": "alpha_tests", "properties": [
        prop("LABELS", ["native"]), prop("ENVIRONMENT", ["GTEST_OUTPUT=xml:/x/alpha_tests.xml"])]},
    {"name": "beta_win_tests", "properties": [
        prop("LABELS", ["win32"]), prop("ENVIRONMENT", ["NIRU_GTEST_XML=/x/beta_win_tests.xml"])]},
    {"name": "gamma_script", "properties": [prop("LABELS", ["win32", "bench"])]},
    {"name": "delta_win_tests", "properties": [
        prop("LABELS", ["win32"]), prop("ENVIRONMENT", ["NIRU_GTEST_XML=/x/delta_win_tests.xml"])]},
    {"name": "epsilon_fuzz", "properties": [prop("LABELS", ["fuzz"])]},
    {"name": "zeta_off", "properties": [prop("LABELS", ["win32"])]},
    {"name": "eta_win_tests", "properties": [
        prop("LABELS", ["win32"]), prop("ENVIRONMENT", ["NIRU_GTEST_XML=/x/eta_win_tests.xml"])]},
    # Listed but not run (filtered out): not counted.
    {"name": "theta_long", "properties": [prop("LABELS", ["long"])]},
]}

# beta's own report: two failed cases of three, one with a message.
BETA = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="2" errors="0" name="AllTests">
  <testsuite name="BetaTest" tests="3" failures="2">
    <testcase name="Keeps" status="run" result="completed" classname="BetaTest"/>
    <testcase name="Wraps" status="run" result="completed" classname="BetaTest">
      <failure message="beta_test.cpp:12&#x0A;Expected equality" type=""/>
    </testcase>
    <testcase name="Ends" status="run" result="completed" classname="BetaTest">
      <failure message="" type="">beta_test.cpp:40
Value of: done</failure>
    </testcase>
  </testsuite>
</testsuites>
"""
# A report from an earlier run of alpha that passed: alpha passed now too,
# so nothing of it shows.
ALPHA = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="0" name="AllTests">
  <testsuite name="AlphaTest" tests="1"><testcase name="One" classname="AlphaTest"/></testsuite>
</testsuites>
"""

failures = 0


def check(what, ok):
    global failures
    if not ok:
        print("FAILED: " + what)
        failures += 1


with tempfile.TemporaryDirectory() as work:
    junit = os.path.join(work, "one.junit.xml")
    tests = os.path.join(work, "one.tests.json")
    gtest = os.path.join(work, "xml")
    os.mkdir(gtest)
    with open(junit, "w") as f:
        f.write(JUNIT)
    with open(tests, "w") as f:
        json.dump(TESTS, f)
    with open(os.path.join(gtest, "beta_win_tests.xml"), "w") as f:
        f.write(BETA)
    with open(os.path.join(gtest, "alpha_tests.xml"), "w") as f:
        f.write(ALPHA)

    run = subprocess.run([sys.executable, script, "--suite", "one", junit, tests, gtest],
                         capture_output=True, text=True)
    lines = run.stdout.splitlines()
    print(run.stdout, end="")
    check("exit status 1 when a test failed", run.returncode == 1)
    check("the suite's counts and labels",
          "one: 2 passed, 4 failed (labels: bench 1, fuzz 1, native 1, win32 5)" in lines)
    check("the failed GoogleTest program", "  failed: beta_win_tests" in lines)
    check("its first failed case, with the first line of its message",
          "    case: BetaTest.Wraps: beta_test.cpp:12" in lines)
    check("its second failed case, the message in the element's text",
          "    case: BetaTest.Ends: beta_test.cpp:40" in lines)
    check("no passed case listed", not any("BetaTest.Keeps" in line for line in lines))
    check("a failed script, with no cases", "  failed: gamma_script" in lines and
          lines[lines.index("  failed: gamma_script") + 1].startswith("  failed: "))
    check("a test that did not run counts as failed", "  failed: delta_win_tests (did not run)" in lines)
    check("a GoogleTest program without a report",
          "  failed: eta_win_tests" in lines and
          lines[lines.index("  failed: eta_win_tests") + 1].startswith("    no report of its cases"))
    check("the disabled test is neither", not any("zeta_off" in line for line in lines))
    check("the last line", lines[-1] == "2 passed, 4 failed")

    # Two suites, the second without a JUnit file (ctest stopped before
    # writing it): one failure more, and its name.
    run = subprocess.run([sys.executable, script, "--suite", "one", junit, tests, gtest,
                          "--suite", "two", os.path.join(work, "none.xml"), tests, gtest],
                         capture_output=True, text=True)
    lines = run.stdout.splitlines()
    check("a suite without results", any(line.startswith("two: no result from ctest") for line in lines))
    check("its failure in the total", lines[-1] == "2 passed, 5 failed")

    # Every test passed: exit status 0.
    with open(junit, "w") as f:
        f.write(JUNIT.split("<testcase name=\"beta")[0] + "</testsuite>\n")
    run = subprocess.run([sys.executable, script, "--suite", "one", junit, tests, gtest],
                         capture_output=True, text=True)
    lines = run.stdout.splitlines()
    check("all passed: exit status 0", run.returncode == 0)
    check("all passed: the counts", lines[0] == "one: 1 passed, 0 failed (labels: native 1)")
    check("all passed: the last line", lines[-1] == "1 passed, 0 failed")

if failures:
    print("%d checks failed" % failures)
    sys.exit(1)
print("all summary checks passed")
