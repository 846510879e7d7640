#!/usr/bin/env python3
"""tools/check_layers.py against small trees it must pass or fail."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "tools", "check_layers.py")

CASES = [
    # (what, files, failed files)
    ("includes down the layers and Widgets in app", {
        "src/player/core.cpp": '#include "cast/cast_service.h"\n#include "player/core.h"\n',
        "src/app/window.cpp": '#include <QMainWindow>\n#include "desktop/mpris_service.h"\n',
    }, 0),
    ("an include up the layers", {"src/cast/session.cpp": '#include "player/player_core.h"\n'}, 1),
    ("an include beside", {"src/transcoder/x.cpp": '#include "server/served_content.h"\n'}, 1),
    ("Widgets outside app", {"src/desktop/tray.cpp": "#include <QWidget>\n"}, 1),
    ("a library in no layer", {"src/tray/icon.cpp": '#include "base/unique_fd.h"\n'}, 1),
]


def main():
    status = 0
    for what, files, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            result = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
            last = result.stdout.strip().splitlines()[-1]
            failed = int(last.split(", ")[1].split()[0])
            if failed != expected or (result.returncode != 0) != (expected > 0):
                print(f"FAIL {what}: {failed} failed, exit {result.returncode}\n{result.stdout}")
                status = 1
    print("layer checker samples: " + ("OK" if status == 0 else "FAILED"))
    return status


if __name__ == "__main__":
    sys.exit(main())
