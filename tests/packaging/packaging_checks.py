#!/usr/bin/env python3
"""Checks of what an installed Reelhome brings, from the outside:

  packaging_checks.py install BUILD_DIR SOURCE_DIR APP_ID
  packaging_checks.py deb BUILD_DIR SOURCE_DIR APP_ID
  packaging_checks.py installed-icon BUILD_DIR SOURCE_DIR MARK_CHECK
  packaging_checks.py plist INFO_PLIST APP_ID VERSION DEPLOYMENT_TARGET
  packaging_checks.py bundle-install APP_CMAKELISTS
  packaging_checks.py icns ICON_TOOL SOURCE_PNG

Each prints what it found wrong and exits 1, or exits 0.
"""
import configparser
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def need(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("missing tools: " + " ".join(missing) + "; skipping")
        sys.exit(77)


def expected_files(app_id):
    files = [
        "bin/reelhome",
        "share/reelhome/assets/reelhome-icon-1024.png",
        "share/reelhome/Setup Reelhome.command",
        f"share/applications/{app_id}.desktop",
        f"share/metainfo/{app_id}.metainfo.xml",
        "share/man/man1/reelhome.1.gz",
        "share/doc/reelhome/copyright",
        "share/doc/reelhome/changelog.gz",
    ]
    files += [f"share/icons/hicolor/{n}x{n}/apps/{app_id}.png" for n in HICOLOR_SIZES]
    return files


def check_tree(prefix, app_id, source_dir, build_dir):
    """The installed files under `prefix`, whoever put them there."""
    for path in expected_files(app_id):
        expect(os.path.isfile(os.path.join(prefix, path)), f"{path} is not installed")
    if problems:
        return

    setup = os.path.join(prefix, "share/reelhome/Setup Reelhome.command")
    expect(os.access(setup, os.X_OK), "the setup script is not executable")

    for n in HICOLOR_SIZES:
        with open(os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/{app_id}.png"), "rb") as f:
            expect(png_size(f.read(32)) == (n, n), f"the {n} px icon has another size")

    with open(os.path.join(prefix, "bin/reelhome"), "rb") as f:
        binary = f.read()
    for tree in {source_dir, build_dir}:
        expect(os.fsencode(os.path.realpath(tree)) not in binary and os.fsencode(tree) not in binary,
               f"the installed program names {tree}")

    desktop_path = os.path.join(prefix, f"share/applications/{app_id}.desktop")
    result = run(["desktop-file-validate", desktop_path])
    expect(result.returncode == 0 and not result.stdout.strip(),
           "desktop-file-validate: " + result.stdout + result.stderr)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_path)
    fields = entry["Desktop Entry"]
    expect(fields.get("Exec") == "reelhome %F", "Exec does not start reelhome with the files opened")
    mime_types = fields.get("MimeType", "").split(";")
    for movie_type in ("video/mp4", "video/x-matroska", "video/webm", "video/quicktime", "video/x-msvideo",
                       "video/mp2t"):
        expect(movie_type in mime_types, f"the desktop entry does not open {movie_type}")
    expect(fields.get("Icon") == app_id, "Icon does not name the installed icons")
    # Qt's X11 window class is the application name.
    expect(fields.get("StartupWMClass") == "Reelhome", "StartupWMClass does not match the window")
    expect(fields.get("Categories") == "AudioVideo;Video;Player;", "Categories differ")
    for key in ("Name", "GenericName", "Comment", "Keywords"):
        expect(fields.get(key), f"the desktop entry has no {key}")

    metainfo_path = os.path.join(prefix, f"share/metainfo/{app_id}.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo_path])
    expect(result.returncode == 0, "appstreamcli validate: " + result.stdout + result.stderr)
    root = ET.parse(metainfo_path).getroot()
    expect(root.findtext("id") == app_id, "the metainfo id differs")
    expect(root.findtext("launchable") == f"{app_id}.desktop", "the launchable names another desktop file")
    expect(root.findtext("provides/binary") == "reelhome", "the metainfo provides no binary")
    expect(root.findtext("project_license") == "MIT", "the metainfo names another licence")
    expect(root.find("content_rating") is not None, "the metainfo has no content rating")
    expect(root.find("screenshots/screenshot/image") is not None, "the metainfo has no screenshot")

    if shutil.which("man"):
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                      os.path.join(prefix, "share/man/man1/reelhome.1.gz")],
                     env=dict(os.environ, MANROFFSEQ="", MANWIDTH="80", LC_ALL="C.UTF-8"))
        expect(result.returncode == 0 and not result.stderr.strip(), "man page: " + result.stderr)


def check_install(build_dir, source_dir, app_id):
    need("cmake", "desktop-file-validate", "appstreamcli")
    with tempfile.TemporaryDirectory() as work:
        prefix = os.path.join(work, "prefix")
        result = run(["cmake", "--install", build_dir, "--prefix", prefix, "--strip"])
        if not expect(result.returncode == 0, "cmake --install failed: " + result.stderr):
            return
        check_tree(prefix, app_id, source_dir, build_dir)


def check_deb(build_dir, source_dir, app_id):
    need("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "desktop-file-validate", "appstreamcli")
    with tempfile.TemporaryDirectory() as work:
        result = run(["cpack", "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
                      "-B", work])
        if not expect(result.returncode == 0, "cpack failed: " + result.stdout + result.stderr):
            return
        debs = [name for name in os.listdir(work) if name.endswith(".deb")]
        if not expect(len(debs) == 1, f"cpack made {debs}"):
            return
        deb = os.path.join(work, debs[0])

        control = run(["dpkg-deb", "-f", deb]).stdout
        fields = {}
        for line in control.splitlines():
            if line[:1] not in (" ", "") and ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        expect(fields.get("Package") == "reelhome", "Package: " + fields.get("Package", ""))
        expect(fields.get("Version") == version_of(build_dir), "Version: " + fields.get("Version", ""))
        expect(fields.get("Section") == "video", "Section: " + fields.get("Section", ""))
        depends = [d.strip().split()[0] for d in fields.get("Depends", "").split(",") if d.strip()]
        for package in ("ffmpeg", "avahi-daemon", "libqt6widgets6", "libavahi-compat-libdnssd1"):
            expect(package in depends, f"Depends lacks {package}: {fields.get('Depends')}")
        expect(fields.get("Description", "") != "", "the package has no description")

        listing = run(["dpkg-deb", "-c", deb]).stdout
        paths = {line.split(None, 5)[5].removeprefix("./").split(" -> ")[0]
                 for line in listing.splitlines() if len(line.split(None, 5)) == 6}
        for path in expected_files(app_id):
            expect("usr/" + path in paths, f"the package lacks /usr/{path}")
        stray = [p for p in paths if not p.rstrip("/").startswith(("usr/bin", "usr/share")) and p.rstrip("/") != "usr"]
        expect(not stray, f"the package holds files outside /usr/bin and /usr/share: {stray}")

        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        described = run(["file", "-b", os.path.join(root, "usr/bin/reelhome")]).stdout
        expect(", stripped" in described, "the program is not stripped: " + described)
        check_tree(os.path.join(root, "usr"), app_id, source_dir, build_dir)

        result = run(["lintian", "--fail-on", "error", deb])
        expect(result.returncode == 0, "lintian: " + result.stdout + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        expect(not errors, "lintian errors:\n" + "\n".join(errors))


def inside(path, tree):
    path, tree = os.path.realpath(path), os.path.realpath(tree)
    return os.path.commonpath([path, tree]) == tree


def window_icon_size(display, window):
    """Width and height of the window's first _NET_WM_ICON image, or None."""
    result = run(["xprop", "-display", display, "-id", window, "-len", "64", "-notype",
                  "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
    values = result.stdout.partition("=")[2].split(",")
    return tuple(int(v) for v in values[:2]) if len(values) >= 2 else None


def main_window(display):
    """Id of the program's largest top-level window, or None while it has none."""
    tree = run(["xwininfo", "-display", display, "-root", "-tree"]).stdout
    windows = []
    for line in tree.splitlines():
        fields = line.split()
        if len(fields) > 3 and fields[1] == '"Reelhome":' and fields[2] == '("reelhome"':
            size = next((f for f in fields if "x" in f and "+" in f), "0x0+0+0")
            width, height = size.split("+")[0].split("x")
            windows.append((int(width) * int(height), fields[0]))
    return max(windows)[1] if windows else None


def capture_installed_window(prefix, display, hidden, work, name):
    """Starts the installed program in a private mount and network namespace
    where each directory in `hidden` is an empty tmpfs, waits until its window
    stops changing, and returns that picture's path and the window icon's size."""
    home = os.path.join(work, name)
    os.makedirs(os.path.join(home, "tmp"))
    os.chmod(home, 0o700)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": home,
        "XDG_RUNTIME_DIR": home, "TMPDIR": os.path.join(home, "tmp"),
        "DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
        # No bus: a search for TVs must not reach a system avahi-daemon,
        # which would ask on the real network.
        "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus"),
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus"),
    }
    # Deepest first, so a build tree inside the source tree is still reachable
    # when its turn comes.
    hidden = sorted((os.path.realpath(d) for d in hidden), key=len, reverse=True)
    script = ('exe="$1"; shift; for dir in "$@"; do '
              'mount -t tmpfs -o size=64k,mode=0755 reelhome-hidden "$dir" || exit 97; done; exec "$exe"')
    # Its own network namespace, too: whatever the program sends stays on a
    # loopback of its own.
    log_path = os.path.join(work, name + ".log")
    with open(log_path, "w") as log:
        app = subprocess.Popen(["unshare", "--mount", "--net", "sh", "-c", script, "sh",
                                os.path.join(prefix, "bin/reelhome"), *hidden],
                               env=env, stdout=log, stderr=subprocess.STDOUT)
    shot, previous, icon = os.path.join(work, name + ".ppm"), None, None
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and app.poll() is None:
            time.sleep(0.3)
            window = main_window(display)
            if window is None or run(["import", "-display", display, "-window", window, shot]).returncode:
                continue
            with open(shot, "rb") as f:
                picture = f.read()
            if picture == previous:
                icon = window_icon_size(display, window)
                break
            previous = picture
        else:
            with open(log_path) as f:
                expect(False, f"the installed program showed no settled window ({name}): {f.read()}")
            return None, None
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
    return shot, icon


def check_installed_icon(build_dir, source_dir, mark_check):
    """The installed program, with the trees it was built from out of its
    sight, shows the icon in its window and gives the window that icon."""
    need("cmake", "unshare", "Xvfb", "import", "xwininfo", "xprop")
    if run(["unshare", "--mount", "--net", "true"]).returncode != 0:
        print("no private mount and network namespace here (it takes root); skipping")
        sys.exit(77)
    trees = [source_dir, build_dir]
    base = next(d for d in (tempfile.gettempdir(), "/tmp", "/var/tmp")
                if not any(inside(d, tree) for tree in trees))
    icon_path = os.path.join(source_dir, "assets/reelhome-icon-1024.png")
    with open(icon_path, "rb") as f:
        icon_size = png_size(f.read(32))
    with tempfile.TemporaryDirectory(dir=base) as work:
        prefix = os.path.join(work, "prefix")
        result = run(["cmake", "--install", build_dir, "--prefix", prefix, "--strip"])
        if not expect(result.returncode == 0, "cmake --install failed: " + result.stderr):
            return
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as announced:
                display = ":" + announced.readline().strip()
            if not expect(display != ":", "Xvfb did not start"):
                return
            # The second run hides the installed assets too, so the window
            # draws its stand-in mark: the picture to tell the icon from.
            with_icon, icon_with = capture_installed_window(prefix, display, trees, work, "with-icon")
            without_icon, icon_without = capture_installed_window(
                prefix, display, trees + [os.path.join(prefix, "share/reelhome/assets")], work, "without-icon")
        finally:
            xvfb.terminate()
            xvfb.wait()
        if not with_icon or not without_icon:
            return
        expect(icon_with == icon_size, f"the window icon is {icon_with}, not the {icon_size} icon")
        expect(icon_without is None, f"without the icon file the window still has an icon {icon_without}")
        result = run([mark_check, icon_path, with_icon, without_icon])
        print(result.stdout, end="")
        expect(result.returncode == 0, "the brand mark: " + result.stderr)


def version_of(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    return None


def check_plist(path, app_id, version, deployment_target):
    with open(path, "rb") as f:
        plist = plistlib.load(f)
    expect(plist.get("CFBundleIdentifier") == app_id, "CFBundleIdentifier")
    expect(plist.get("CFBundleName") == "Reelhome", "CFBundleName")
    expect(plist.get("CFBundleExecutable") == "Reelhome", "CFBundleExecutable")
    expect(plist.get("CFBundleShortVersionString") == version, "CFBundleShortVersionString")
    expect(plist.get("CFBundleVersion") == version, "CFBundleVersion")
    expect(plist.get("CFBundleIconFile") == "Reelhome.icns", "CFBundleIconFile")
    expect(plist.get("NSHighResolutionCapable") is True, "NSHighResolutionCapable")
    minimum = plist.get("LSMinimumSystemVersion", "")
    expect(minimum and all(part.isdigit() for part in minimum.split(".")), "LSMinimumSystemVersion")
    # The compiler's target is what the code really needs; a plist claiming
    # older lets a Mac start a program that cannot load there.
    expect(minimum == deployment_target,
           f"LSMinimumSystemVersion {minimum!r} is not the deployment target {deployment_target!r}")
    # Without these two, macOS keeps the program from browsing for TVs.
    expect("local network" in plist.get("NSLocalNetworkUsageDescription", "").lower(),
           "NSLocalNetworkUsageDescription")
    expect("_googlecast._tcp" in plist.get("NSBonjourServices", []), "NSBonjourServices")
    documents = plist.get("CFBundleDocumentTypes", [])
    expect(len(documents) == 1 and documents[0].get("CFBundleTypeRole") == "Viewer"
           and "public.movie" in documents[0].get("LSItemContentTypes", []),
           "CFBundleDocumentTypes does not open movies")
    leftovers = [key for key, value in plist.items() if isinstance(value, str) and "@" in value]
    expect(not leftovers, f"unconfigured values: {leftovers}")


def cmake_commands(text):
    """The CMake commands of `text` as (name, arguments) in order, comments dropped."""
    text = "\n".join(line.split("#", 1)[0] if not line.lstrip().startswith("install(CODE") else line
                     for line in text.splitlines())
    commands, i = [], 0
    while True:
        start = text.find("(", i)
        if start < 0:
            return commands
        name = text[text.rfind("\n", 0, start) + 1:start].strip()
        depth, j = 0, start
        while j < len(text):
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            if depth == 0:
                break
            j += 1
        commands.append((name, text[start + 1:j]))
        i = j + 1


def check_bundle_install(app_cmakelists):
    """The install step of the bundle signs it after macdeployqt, then verifies it."""
    with open(app_cmakelists) as f:
        steps = [args for name, args in cmake_commands(f.read()) if name == "install" and args.startswith("CODE")]
    deploy = [i for i, args in enumerate(steps) if "MACDEPLOYQT" in args and "execute_process" in args]
    sign = [i for i, args in enumerate(steps) if "codesign --force --deep -s -" in args]
    verify = [i for i, args in enumerate(steps) if "codesign --verify --deep --strict" in args]
    if not expect(len(deploy) == 1, "no macdeployqt step in the install"):
        return
    expect(len(sign) == 1 and sign[0] > deploy[0], "no ad hoc signature after macdeployqt")
    expect(len(verify) == 1 and sign and verify[0] > sign[0], "the signature is not verified after signing")
    for i in sign + verify:
        expect("Reelhome.app" in steps[i] or "${bundle}" in steps[i], "codesign is not given the bundle")
        expect("COMMAND_ERROR_IS_FATAL ANY" in steps[i], "a failed codesign would not fail the install")


def check_icns(tool, source_png):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "Reelhome.icns")
        result = run([tool, "icns", source_png, out])
        if not expect(result.returncode == 0, "the icon tool failed: " + result.stderr):
            return
        with open(out, "rb") as f:
            data = f.read()
    expect(data[:4] == b"icns", "no icns magic")
    expect(struct.unpack(">I", data[4:8])[0] == len(data), "the icns length is wrong")
    want = {b"icp4": 16, b"icp5": 32, b"ic11": 32, b"ic12": 64, b"ic07": 128,
            b"ic13": 256, b"ic08": 256, b"ic14": 512, b"ic09": 512, b"ic10": 1024}
    found = {}
    offset = 8
    while offset + 8 <= len(data):
        kind, length = data[offset:offset + 4], struct.unpack(">I", data[offset + 4:offset + 8])[0]
        if not expect(length >= 8 and offset + length <= len(data), f"element {kind} overruns the file"):
            return
        size = png_size(data[offset + 8:offset + 32])
        found[kind] = size[0] if size and size[0] == size[1] else None
        offset += length
    expect(offset == len(data), "trailing bytes after the last element")
    expect(found == want, f"icns elements {found}")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"install": check_install, "deb": check_deb, "installed-icon": check_installed_icon,
     "plist": check_plist, "bundle-install": check_bundle_install, "icns": check_icns}[command](*args)
    for problem in problems:
        print("FAIL: " + problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
