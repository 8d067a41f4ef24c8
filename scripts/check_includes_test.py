#!/usr/bin/env python3
"""Tests of check_includes.py on small trees written by the tests."""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leave nothing behind in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

ORDER = """cmake_minimum_required(VERSION 3.25)
set(QUIL_FOLDERS
  platform/sys platform/ui  # comment between the pieces
  core/text core/thread
  bookfile database
  )
"""


class Tree:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix=f"check_includes_{os.getpid()}_")
        self.write("CMakeLists.txt", ORDER)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def source(self, path, *includes):
        self.write(path, "".join(f'#include "{i}"\n' for i in includes) + "int x;\n")

    def problems(self):
        return check_includes.check(self.root)

    def remove(self):
        shutil.rmtree(self.root)


class CheckIncludes(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        for header in ("platform/sys/file.h", "platform/ui/window.h", "core/text/string.h",
                       "core/thread/locks.h", "bookfile/book.h", "bookfile/tests/fixture.h",
                       "database/index.h", "database/tests/fixture.h"):
            self.tree.source(header)

    def tearDown(self):
        self.tree.remove()

    def test_includes_of_the_folder_and_below_pass(self):
        self.tree.source("database/index.cpp", "database/index.h", "bookfile/book.h",
                         "core/text/string.h", "platform/sys/file.h", "<vector>")
        self.tree.source("core/thread/locks.cpp", "locks.h", "core/text/string.h")
        self.tree.source("platform/ui/gtk/backend.cpp", "platform/ui/window.h", "mujs.h")
        self.assertEqual(self.tree.problems(), [])

    def test_upward_includes_name_file_and_line(self):
        self.tree.source("core/text/string.cpp", "core/text/string.h", "core/thread/locks.h")
        self.tree.source("platform/sys/file.cpp", "platform/ui/window.h")
        self.tree.source("bookfile/book.cpp", "database/index.h")
        problems = self.tree.problems()
        self.assertEqual(len(problems), 3, problems)
        self.assertTrue(problems[0].startswith("bookfile/book.cpp:1: "), problems)
        self.assertTrue(problems[1].startswith("core/text/string.cpp:2: "), problems)
        self.assertTrue(problems[2].startswith("platform/sys/file.cpp:1: "), problems)

    def test_tests_follow_the_order_and_libraries_take_no_test_headers(self):
        self.tree.source("database/tests/index_test.cpp", "database/tests/fixture.h",
                         "bookfile/tests/fixture.h", "database/index.h")
        self.tree.source("bookfile/tests/book_test.cpp", "database/tests/fixture.h")
        self.tree.source("database/index.cpp", "bookfile/tests/fixture.h")
        problems = self.tree.problems()
        self.assertEqual(len(problems), 2, problems)
        self.assertTrue(problems[0].startswith("bookfile/tests/book_test.cpp:1: "), problems)
        self.assertTrue(problems[1].startswith("database/index.cpp:1: "), problems)

    def test_test_support_is_for_tests_at_or_above_what_it_uses(self):
        self.tree.source("testsupport/records.h", "bookfile/book.h")
        self.tree.source("testsupport/index.h", "testsupport/records.h", "database/index.h")
        self.tree.source("testsupport/plain.h")
        self.tree.source("bookfile/tests/a_test.cpp", "testsupport/records.h")
        self.tree.source("database/tests/b_test.cpp", "testsupport/index.h")
        self.tree.source("core/text/tests/c_test.cpp", "testsupport/plain.h")
        self.assertEqual(self.tree.problems(), [])
        self.tree.source("bookfile/tests/d_test.cpp", "testsupport/index.h")  # uses database
        self.tree.source("core/text/tests/e_test.cpp", "testsupport/records.h")
        self.tree.source("core/text/string.cpp", "testsupport/plain.h")  # a library
        problems = self.tree.problems()
        self.assertEqual(len(problems), 3, problems)
        self.assertTrue(problems[0].startswith("bookfile/tests/d_test.cpp:1: "), problems)
        self.assertTrue(problems[1].startswith("core/text/string.cpp:1: "), problems)
        self.assertTrue(problems[2].startswith("core/text/tests/e_test.cpp:1: "), problems)

    def test_top_level_programs_take_anything_and_unlisted_folders_fail(self):
        self.tree.source("bench/bench_index.cpp", "database/tests/fixture.h", "testsupport/x.h")
        self.tree.source("fuzz/fuzz_book.cpp", "database/index.h")
        self.assertEqual(self.tree.problems(), [])
        self.tree.source("layout/line.cpp", "core/text/string.h")
        self.assertEqual(self.tree.problems(),
                         ["layout/line.cpp:1: folder not in QUIL_FOLDERS of CMakeLists.txt"])


if __name__ == "__main__":
    unittest.main()
