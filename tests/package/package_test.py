#!/usr/bin/python3
"""The Debian package and `make install` as a user gets them: build the package, unpack it into a
scratch root, check its files and fields, run the validators, and start the installed program on
a virtual desktop until its main page has loaded.

Usage: package_test.py BUILD_DIR   (inside dbus-run-session)
"""
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "desktop"))

from checks import Checks  # noqa: E402
from desktop_session import DesktopSession, wait_until  # noqa: E402
from x11_windows import property_text  # noqa: E402

APP_ID = "app.quellmora.Desktop"
PNG_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def installed_files(prefix):
    share = prefix / "share"
    files = [prefix / "bin" / "quellmora-desktop",
             share / "applications" / f"{APP_ID}.desktop",
             share / "metainfo" / f"{APP_ID}.metainfo.xml",
             share / "icons" / "hicolor" / "scalable" / "apps" / f"{APP_ID}.svg",
             share / "icons" / "hicolor" / "symbolic" / "apps" / f"{APP_ID}-symbolic.svg",
             share / "doc" / "quellmora-desktop" / "copyright"]
    files += [share / "icons" / "hicolor" / f"{s}x{s}" / "apps" / f"{APP_ID}.png" for s in PNG_SIZES]
    return files


def png_size(path):
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


def check_files(checks, prefix, what):
    missing = [str(f.relative_to(prefix)) for f in installed_files(prefix) if not f.is_file()]
    checks.equal(f"{what}: every file installed", missing, [])
    wrong = [(s, png_size(f)) for s, f in zip(PNG_SIZES, installed_files(prefix)[6:])
             if f.is_file() and png_size(f) != (s, s)]
    checks.equal(f"{what}: PNG icons have their sizes", wrong, [])


def check_make_install(checks, build, scratch):
    """PREFIX and DESTDIR: the files land under DESTDIR/PREFIX and nowhere else."""
    destdir = scratch / "destdir"
    # -o build: the program is built already; only the install step runs.
    result = run(["make", "-C", str(REPO), "--no-print-directory", "-o", "build", "install",
                  f"BUILD={build}", "PREFIX=/opt/quellmora", f"DESTDIR={destdir}"])
    checks.equal("make install succeeds", result.returncode, 0)
    if result.returncode:
        print(result.stdout[-2000:], result.stderr[-2000:])
    check_files(checks, destdir / "opt" / "quellmora", "make install")
    outside = [p for p in destdir.iterdir() if p.name != "opt"]
    checks.equal("make install writes only under DESTDIR/PREFIX", outside, [])


def check_fields(checks, deb, version):
    def field(name):
        return run(["dpkg-deb", "-f", str(deb), name]).stdout.strip()

    checks.equal("package version is the app's version", field("Version"), version)
    depends = field("Depends")
    checks.expect("depends on bluez", re.search(r"(^|, )bluez($|,)", depends), depends)
    checks.expect("depends on the libraries the program links (shlibdeps)",
                  "libgtk-3-0" in depends and "libwebkit2gtk-4.1-0" in depends, depends)
    checks.equal("recommends the panel extension for GNOME", field("Recommends"),
                 "gnome-shell-extension-appindicator")


def check_validators(checks, root, deb):
    share = root / "usr" / "share"
    desktop = run(["desktop-file-validate", str(share / "applications" / f"{APP_ID}.desktop")])
    checks.equal("desktop-file-validate passes", (desktop.returncode, desktop.stdout), (0, ""))
    metainfo = run(["appstreamcli", "validate", "--no-net", "--no-color",
                    str(share / "metainfo" / f"{APP_ID}.metainfo.xml")])
    checks.expect("appstreamcli validate --no-net passes", metainfo.returncode == 0,
                  metainfo.stdout + metainfo.stderr)
    lintian = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", str(deb)])
    print(lintian.stdout, end="")
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    checks.equal("lintian reports no errors", (lintian.returncode, errors), (0, []))


def check_metadata_version(checks, root, version):
    text = (root / "usr" / "share" / "metainfo" / f"{APP_ID}.metainfo.xml").read_text()
    latest = re.search(r'<release version="([^"]+)"', text)
    checks.equal("metadata's latest release is the app's version", latest and latest.group(1), version)
    shown = run([str(root / "usr" / "bin" / "quellmora-desktop"), "--version"])
    checks.equal("the program tells the same version", shown.stdout, f"quellmora-desktop {version}\n")


def check_installed_program_starts(checks, root):
    app = root / "usr" / "bin" / "quellmora-desktop"
    data_dirs = f"{root / 'usr' / 'share'}:/usr/share"
    with DesktopSession(app, extra_env={"XDG_DATA_DIRS": data_dirs}) as session:
        line = session.wait_for_stderr(r"^\[frontend-debug\] main loaded ", 90)
        checks.expect("the installed program's main page loads", '"currentWindow":"main"' in line, line)

        def main_window():
            result = session.run(["xdotool", "search", "--onlyvisible", "--classname",
                                  "quellmora-desktop"], check=False)
            return [int(w) for w in result.stdout.split()]

        window = wait_until(main_window, 20, "the main window")[0]
        checks.expect("the main window has the installed icon",
                      "_NET_WM_ICON(CARDINAL)" in property_text(session, window, "_NET_WM_ICON"))
        checks.expect("the window class matches the desktop entry's StartupWMClass",
                      '"quellmora-desktop"' in property_text(session, window, "WM_CLASS"))


def main():
    build = Path(sys.argv[1]).resolve()
    version = (REPO / "VERSION").read_text().splitlines()[0].strip()
    checks = Checks()
    scratch = Path(tempfile.mkdtemp(prefix="quellmora-package-test-"))
    built = run([str(REPO / "tools" / "package" / "build-deb"), str(build)])
    checks.equal("the package builds", built.returncode, 0)
    if built.returncode:
        print(built.stdout, built.stderr)
        print(checks.summary())
        return 1
    deb = Path(built.stdout.strip().splitlines()[-1])
    checks.equal("the package is under the build folder", deb.parent, build)
    root = scratch / "root"
    checks.equal("the package unpacks", run(["dpkg-deb", "-x", str(deb), str(root)]).returncode, 0)
    check_files(checks, root / "usr", "package")
    check_fields(checks, deb, version)
    check_validators(checks, root, deb)
    check_metadata_version(checks, root, version)
    check_make_install(checks, build, scratch)
    try:
        check_installed_program_starts(checks, root)
    except Exception as error:  # noqa: BLE001 - one failed check, the others still count
        checks.expect("the installed program starts", False, repr(error))
    subprocess.run(["rm", "-rf", str(scratch)])
    print(checks.summary())
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
