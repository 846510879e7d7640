#!/usr/bin/env python3
"""scripts/count-junit against a JUnit report that ctest itself writes for a
small project with every kind of outcome.

  count_junit_test.py COUNT_JUNIT CMAKE CTEST
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

COUNT_JUNIT, CMAKE, CTEST = sys.argv[1:4]

# (test name, what the project's CMakeLists.txt says of it, its verdict)
CASES = [
    ("passes", "add_test(NAME passes COMMAND true)", "passed"),
    ("fails", "add_test(NAME fails COMMAND false)", "failed"),
    ("times_out", """add_test(NAME times_out COMMAND sleep 10)
        set_tests_properties(times_out PROPERTIES TIMEOUT 1)""", "failed"),
    ("skips_by_code", """add_test(NAME skips_by_code COMMAND sh -c "exit 77")
        set_tests_properties(skips_by_code PROPERTIES SKIP_RETURN_CODE 77)""", "skipped"),
    ("skips_by_output", """add_test(NAME skips_by_output COMMAND sh -c "echo no display")
        set_tests_properties(skips_by_output PROPERTIES SKIP_REGULAR_EXPRESSION "no display")""", "skipped"),
    ("disabled", """add_test(NAME disabled COMMAND true)
        set_tests_properties(disabled PROPERTIES DISABLED TRUE)""", "skipped"),
    ("program_missing", "add_test(NAME program_missing COMMAND /nonexistent/program)", "failed"),
    ("fixture.broken", """add_test(NAME fixture.broken COMMAND false)
        set_tests_properties(fixture.broken PROPERTIES FIXTURES_SETUP broken)""", "failed"),
    ("needs_broken", """add_test(NAME needs_broken COMMAND true)
        set_tests_properties(needs_broken PROPERTIES FIXTURES_REQUIRED broken)""", "failed"),
    ("fixture.absent", """add_test(NAME fixture.absent COMMAND sh -c "echo 'reason: none here'; exit 77")
        set_tests_properties(fixture.absent PROPERTIES FIXTURES_SETUP absent SKIP_RETURN_CODE 77)""",
     "skipped"),
    ("needs_absent", """add_test(NAME needs_absent COMMAND true)
        set_tests_properties(needs_absent PROPERTIES FIXTURES_REQUIRED absent)""", "passed"),
    ("fixture.ready", """add_test(NAME fixture.ready COMMAND true)
        set_tests_properties(fixture.ready PROPERTIES FIXTURES_SETUP ready)""", "passed"),
]


def load_counter():
    loader = importlib.machinery.SourceFileLoader("count_junit", COUNT_JUNIT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("count_junit", loader))
    loader.exec_module(module)
    return module


class CountJunit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        source, build = os.path.join(cls.work.name, "source"), os.path.join(cls.work.name, "build")
        os.mkdir(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as lists:
            lists.write("cmake_minimum_required(VERSION 3.25)\nproject(outcomes NONE)\nenable_testing()\n")
            lists.write("\n".join(text for _, text, _ in CASES) + "\n")
        subprocess.run([CMAKE, "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL)
        cls.report = os.path.join(build, "junit.xml")
        subprocess.run([CTEST, "--test-dir", build, "-j", "4", "--output-junit", cls.report],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_each_outcome(self):
        counter = load_counter()
        cases = {case.get("name"): case for case in ElementTree.parse(self.report).getroot().iter("testcase")}
        for name, _, expected in CASES:
            with self.subTest(name):
                self.assertEqual(counter.verdict(cases[name]), expected)

    def test_fixtures_count_only_when_they_fail(self):
        result = subprocess.run([sys.executable, COUNT_JUNIT, self.report], capture_output=True, text=True)
        counted = [(name, verdict) for name, _, verdict in CASES
                   if not name.startswith("fixture.") or verdict == "failed"]
        expected = "{} passed, {} failed, {} skipped".format(
            *(sum(1 for _, v in counted if v == kind) for kind in ("passed", "failed", "skipped")))
        self.assertEqual(result.stdout.splitlines(), ["reason: none here", expected])
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
