#!/usr/bin/env python3
"""The layering of src/: each library includes only itself and the libraries
below it, and Qt Widgets only in app.

    tools/check_layers.py ROOT    one line per breach, then "N passed, N failed"
                                  (one per source file)
"""
import os
import re
import sys

# What each library may include, besides itself: the table in
# docs/architecture.md, as the libraries' CMakeLists link them.
ALLOWED = {
    "base": set(),
    "media": {"base"},
    "server": {"base", "media"},
    "transcoder": {"base", "media"},
    "cast": {"base"},
    "player": {"base", "media", "server", "transcoder", "cast"},
    "desktop": {"base", "player", "cast", "media"},
    "app": {"base", "media", "cast", "player", "desktop"},
}
WIDGETS = re.compile(r'#\s*(?:include|import)\s*<(?:QtWidgets/)?(Q(?:Widget|MainWindow|Application|Label|PushButton|'
                     r'Dialog|MessageBox|Layout|BoxLayout|ComboBox|Slider|ListWidget|FileDialog|AbstractButton)\w*)>')
INCLUDE = re.compile(r'#\s*(?:include|import)\s*"([a-z_]+)/[^"]+"')


def breaches(root):
    checked = 0
    found = []
    src = os.path.join(root, "src")
    for library in sorted(os.listdir(src)):
        folder = os.path.join(src, library)
        if not os.path.isdir(folder):
            continue
        allowed = ALLOWED.get(library)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".h", ".cpp", ".mm")):
                continue
            checked += 1
            path = os.path.join("src", library, name)
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    included = INCLUDE.match(line.strip())
                    if included and allowed is not None and included.group(1) not in allowed | {library}:
                        found.append(f"{path}:{number}: {library} includes {included.group(1)}, above or beside it")
                    if library != "app" and WIDGETS.match(line.strip()):
                        found.append(f"{path}:{number}: Qt Widgets outside src/app")
            if allowed is None:
                found.append(f"{path}: {library} is in no layer of tools/check_layers.py")
    return checked, found


def main():
    checked, found = breaches(sys.argv[1] if len(sys.argv) > 1 else ".")
    for line in found:
        print(line)
    failed = len({line.split(":")[0] for line in found})
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
