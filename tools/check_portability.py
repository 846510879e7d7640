#!/usr/bin/env python3
"""Finds Linux-only calls and flags outside code meant only for Linux.

  check_portability.py [ROOT]

macOS has no prctl, inotify, accept4, pipe2, SOCK_NONBLOCK/SOCK_CLOEXEC
flags, MSG_MORE, TCP_CORK, /proc or unshare; a use of one outside a Linux
guard breaks the Mac build (or its behaviour) where nobody here can see it.
A use is accepted when it is

  - inside a branch that only Linux takes (#ifdef __linux__, #if
    defined(__linux__), the #else of #ifndef __linux__) or only a system
    that has the name itself takes (#if defined(SOCK_CLOEXEC)), and that
    conditional has another branch, the portable path (an #include needs
    none); or
  - in a file CMake builds only on Linux: named inside an if(LINUX) block,
    under a folder added there, or after `if(NOT LINUX) return()`.

Prints one line per offence (file:line: what) and the counts
"N passed, N failed" over the files checked; exits 1 on any offence.
"""
import os
import re
import subprocess
import sys

# The pattern, and the names a feature test (#if defined(NAME)) may use to
# guard it.
LINUX_ONLY = [
    (re.compile(r"\bprctl\b|\bPR_SET_\w+"), "prctl", ()),
    (re.compile(r"\binotify\w*|\bIN_(?:NONBLOCK|CLOEXEC|MOVED_TO|CLOSE_WRITE|CREATE)\b"), "inotify", ()),
    (re.compile(r"\baccept4\b"), "accept4", ()),
    (re.compile(r"\bSOCK_NONBLOCK\b"), "SOCK_NONBLOCK", ("SOCK_NONBLOCK",)),
    (re.compile(r"\bSOCK_CLOEXEC\b"), "SOCK_CLOEXEC", ("SOCK_CLOEXEC",)),
    (re.compile(r"\bpipe2\b"), "pipe2", ()),
    (re.compile(r"\bMSG_MORE\b"), "MSG_MORE", ("MSG_MORE",)),
    (re.compile(r"\bTCP_CORK\b"), "TCP_CORK", ("TCP_CORK",)),
    (re.compile(r"(?<![\w.])/proc(?:/|\b)"), "/proc", ()),
    (re.compile(r"\bunshare\b|\bCLONE_NEW\w+"), "unshare", ()),
]
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm")
SCANNED_FOLDERS = ("src", "tests", "bench", "fuzz", "tools", "packaging")


def code_only(text):
    """`text` with comments blanked out (line breaks kept), strings kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith('R"', i):
            open_end = text.find("(", i)
            delimiter = text[i + 2:open_end]
            end = text.find(")" + delimiter + '"', open_end)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(text[i:end])
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def branch_guards(condition, negated_branch):
    """The guard names a preprocessor branch stands for: "__linux__" when only
    Linux takes it, NAME for each defined(NAME) it requires."""
    condition = condition.strip()
    names = set()
    if negated_branch:
        # The #else of `#ifndef X` / `#if !defined(X)`.
        m = re.fullmatch(r"!\s*defined\s*\(?\s*(\w+)\s*\)?", condition)
        if m:
            names.add(m.group(1))
        return names
    for m in re.finditer(r"(!?)\s*defined\s*\(?\s*(\w+)\s*\)?", condition):
        if not m.group(1) and "||" not in condition:
            names.add(m.group(2))
    if re.fullmatch(r"\w+", condition):  # #ifdef NAME
        names.add(condition)
    return names


def check_source(path, text):
    """Offences in one source file as (line, what)."""
    offences = []
    # Each open conditional: its branches so far, and the guard names of the
    # branch being read.
    stack = []
    pending = []  # (frame, line, what, is_include): decided at the #endif
    for number, line in enumerate(code_only(text).split("\n"), 1):
        directive = re.match(r"\s*#\s*(\w+)\s*(.*)", line)
        if directive:
            word, rest = directive.group(1), directive.group(2)
            if word in ("if", "ifdef", "ifndef"):
                condition = {"ifdef": rest, "ifndef": "!defined(" + rest.strip() + ")"}.get(word, rest)
                stack.append({"first": condition, "branches": 1, "guards": branch_guards(condition, False)})
            elif word == "elif" and stack:
                stack[-1]["branches"] += 1
                stack[-1]["guards"] = branch_guards(rest, False)
            elif word == "else" and stack:
                stack[-1]["branches"] += 1
                stack[-1]["guards"] = branch_guards(stack[-1]["first"], True)
            elif word == "endif" and stack:
                frame = stack.pop()
                for owner, at, what, include in pending:
                    if owner is frame and frame["branches"] < 2 and not include:
                        offences.append((at, what + " under a Linux guard with no portable branch beside it"))
                pending = [p for p in pending if p[0] is not frame]
        include = bool(re.match(r"\s*#\s*include\b", line))
        for pattern, what, feature_names in LINUX_ONLY:
            if not pattern.search(line):
                continue
            if directive and not include:
                continue  # the guard itself, #if defined(TCP_CORK)
            guard = None
            for frame in reversed(stack):
                if "__linux__" in frame["guards"] or frame["guards"] & set(feature_names):
                    guard = frame
                    break
            if guard is None:
                offences.append((number, what + " outside a Linux guard"))
            else:
                pending.append((guard, number, what, include))
    for _, at, what, include in pending:
        if not include:
            offences.append((at, what + " under an unclosed Linux guard"))
    return offences


def cmake_linux_only(root, cmake_files):
    """Files and folders (absolute paths) that CMake builds only on Linux."""
    linux_files, linux_folders = set(), set()
    for cmake_file in cmake_files:
        folder = os.path.dirname(cmake_file)
        with open(cmake_file) as f:
            text = "\n".join(line.split("#", 1)[0] for line in f.read().split("\n"))
        # Each open if(): whether its current branch runs only on Linux, and
        # whether it runs on every system but Linux.
        stack, rest_linux = [], False
        for m in re.finditer(r"(\w+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)", text):
            command, args = m.group(1).lower(), m.group(2).strip()
            linux_cond = re.fullmatch(r'LINUX(\s+AND\s+.*)?|CMAKE_SYSTEM_NAME\s+STREQUAL\s+"?Linux"?', args)
            not_linux = re.fullmatch(r"NOT\s+LINUX(\s+OR\s+.*)?", args)
            if command == "if":
                stack.append({"linux": bool(linux_cond), "not_linux": bool(not_linux), "first": args})
            elif command in ("else", "elseif") and stack:
                first = stack[-1]["first"]
                stack[-1]["linux"] = command == "else" and bool(re.fullmatch(r"NOT\s+LINUX", first))
                stack[-1]["not_linux"] = False
            elif command == "endif" and stack:
                stack.pop()
            elif command == "return" and len(stack) == 1 and stack[0]["not_linux"]:
                rest_linux = True
            inside = rest_linux or any(frame["linux"] for frame in stack)
            if not inside:
                continue
            for word in re.findall(r'[^\s"()]+', args):
                word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
                if "$" in word:
                    continue
                target = os.path.normpath(os.path.join(folder, word))
                if command == "add_subdirectory":
                    linux_folders.add(target)
                elif word.endswith(SOURCE_SUFFIXES):
                    linux_files.add(target)
    return linux_files, linux_folders


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
        return [os.path.join(root, p) for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in (".git", "build")]
            found += [os.path.join(folder, name) for name in files]
        return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = tracked_files(root)
    cmake_files = [f for f in files if os.path.basename(f) == "CMakeLists.txt"]
    linux_files, linux_folders = cmake_linux_only(root, cmake_files)
    checked = failed = 0
    for path in sorted(files):
        relative = os.path.relpath(path, root)
        if not relative.endswith(SOURCE_SUFFIXES) or relative.split(os.sep)[0] not in SCANNED_FOLDERS:
            continue
        checked += 1
        if path in linux_files or any(path.startswith(folder + os.sep) for folder in linux_folders):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            offences = check_source(path, f.read())
        for line, what in offences:
            print(f"{relative}:{line}: {what}")
        failed += bool(offences)
    if failed:
        print(f"{failed} file(s) use Linux-only calls without a guard and a portable path")
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
