#!/usr/bin/env python3
"""The portability checker against small samples it must pass or fail."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_portability  # noqa: E402

# (what, source, the lines it must name; none when it must pass)
SOURCES = [
    ("unguarded call", """
        int f() { return ::pipe2(fds, O_CLOEXEC); }
        """, [1]),
    ("guarded, with a portable branch", """
        #if defined(__linux__)
        int f() { return ::pipe2(fds, O_CLOEXEC); }
        #else
        int f() { return ::pipe(fds); }
        #endif
        """, []),
    ("guarded, no portable branch", """
        #ifdef __linux__
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        #endif
        """, [2]),
    ("an include needs no portable branch", """
        #ifdef __linux__
        #include <sys/prctl.h>
        #endif
        """, []),
    ("the #else of the Linux branch is not Linux's", """
        #ifdef __linux__
        int x;
        #else
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        #endif
        """, [4]),
    ("the #else of #ifndef __linux__ is Linux's", """
        #ifndef __linux__
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        #else
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        #endif
        """, []),
    ("a feature test guards its own name", """
        #if defined(TCP_CORK)
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        #else
        (void)on;
        #endif
        """, []),
    ("a feature test guards no other name", """
        #if defined(TCP_CORK)
        ::send(fd, p, n, MSG_MORE);
        #else
        ::send(fd, p, n, 0);
        #endif
        """, [2]),
    ("an Apple branch beside /proc is not a Linux guard", """
        #ifdef __APPLE__
        path = mac_path();
        #else
        path = "/proc/self/exe";
        #endif
        """, [4]),
    ("comments do not count", """
        // inotify would wake us sooner; /proc/self/fd lists them
        /* accept4(), pipe2() */
        int x;
        """, []),
    ("strings do", """
        QDir fds("/proc/self/fd");
        """, [1]),
    ("nested: an inner Linux-only call under an outer Linux guard", """
        #if defined(__linux__)
        #if HAVE_X
        ::unshare(CLONE_NEWNS);
        #endif
        #else
        skip();
        #endif
        """, []),
]


class Samples(unittest.TestCase):
    def test_sources(self):
        for what, source, lines in SOURCES:
            with self.subTest(what):
                found = [line for line, _ in check_portability.check_source("x.cpp", textwrap.dedent(source).lstrip())]
                self.assertEqual(sorted(set(found)), lines)

    def test_cmake_linux_only_files_are_exempt_and_others_named(self):
        with tempfile.TemporaryDirectory() as root:
            def write(path, text):
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(textwrap.dedent(text).lstrip())
            bad = "int f() { return ::accept4(0, nullptr, nullptr, 0); }\n"
            for name in ["a/linux_only.cpp", "a/everywhere.cpp", "b/x.cpp", "c/x.cpp", "c/y.cpp"]:
                write("src/" + name, bad)
            write("src/a/CMakeLists.txt", """
                add_library(a everywhere.cpp)
                if(LINUX)
                  target_sources(a PRIVATE linux_only.cpp)
                endif()
                """)
            write("src/CMakeLists.txt", """
                if(LINUX AND WANT_B)
                  add_subdirectory(b)
                endif()
                add_subdirectory(c)
                """)
            write("src/c/CMakeLists.txt", """
                add_library(y y.cpp)
                if(NOT LINUX OR NOT TARGET z)
                  return()
                endif()
                add_library(x x.cpp)
                """)
            result = subprocess.run([sys.executable, check_portability.__file__, root],
                                    capture_output=True, text=True)
            named = sorted(line.split(":")[0] for line in result.stdout.splitlines() if ": accept4" in line)
            self.assertEqual(named, ["src/a/everywhere.cpp", "src/c/y.cpp"])
            self.assertIn("3 passed, 2 failed", result.stdout)
            self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
