"""What the app benchmarks share: the app under WebKitWebDriver on a throw-away desktop (the
end-to-end tests' AppSession), its process tree with proportional memory and CPU time, and
getting it live on a simulated sensor through its own main view."""
import os
import statistics
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from app_session import AppSession, wait_until  # noqa: E402,F401
from simulator import QUELLMORA_HR, Simulator  # noqa: E402,F401

TICKS = os.sysconf("SC_CLK_TCK")


def process_tree(pid):
    """`pid` and every process below it (the WebKit web and network processes)."""
    tree, pending = [], [pid]
    while pending:
        current = pending.pop()
        tree.append(current)
        try:
            for task in Path(f"/proc/{current}/task").iterdir():
                pending += [int(c) for c in (task / "children").read_text().split()]
        except FileNotFoundError:
            pass
    return tree


def names(pids):
    return sorted(Path(f"/proc/{pid}/comm").read_text().strip() for pid in pids)


def pss_kib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def tree_pss_mib(pid):
    return sum(pss_kib(p) for p in process_tree(pid)) / 1024


def tree_anonymous_mib(pid):
    """Memory of the tree's own (heaps and the like): unlike PSS, it does not change when other
    programs map the same libraries."""
    total = 0
    for p in process_tree(pid):
        for line in Path(f"/proc/{p}/smaps_rollup").read_text().splitlines():
            if line.startswith("Anonymous:"):
                total += int(line.split()[1])
    return total / 1024


def process_cpu_seconds(pid):
    """User and system time of one process so far; nothing for one that has ended."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def cpu_seconds(pid):
    """User and system time of the whole tree so far."""
    return sum(process_cpu_seconds(p) for p in process_tree(pid))


def process_role(pid, app_pid):
    """What a process of the app's tree is there for: "app", "web" or "network"."""
    if pid == app_pid:
        return "app"
    name = names([pid])[0]
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkP"):
        return "network"
    return name


def cpu_by_role(app_pid):
    """User and system time so far of each kind of process of the tree: "app", "web", ..."""
    seconds = {}
    for pid in process_tree(app_pid):
        role = process_role(pid, app_pid)
        seconds[role] = seconds.get(role, 0.0) + process_cpu_seconds(pid)
    return seconds


def cpu_percent(pid, seconds):
    """Share of one core that the tree used over the next `seconds`."""
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def go_live(app, name="Quellmora HR"):
    """Scans and connects from the main view, as a user does; returns when the panel is live."""
    app.click("main", ".scan-button")
    rows = wait_until(lambda: app.js("main", """
        const rows = [...document.querySelectorAll('.device-row')];
        const row = rows.find((r) => r.querySelector('.device-name').textContent === arguments[0]);
        return row ? row.dataset.deviceId : null;""", name), 15, f"{name} in the list")
    app.click("main", f'.device-row[data-device-id="{rows}"] .connect-button')
    app.wait_js("main", "return !!document.querySelector('.monitor-panel');", "the live panel")


def show_overlay(app):
    app.click("main", '[aria-label="显示心率悬浮窗"]')
    app.wait_js("floating", "return document.visibilityState === 'visible';", "the overlay shown")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def median(values):
    return statistics.median(values)


def report(name, value, unit, target=None):
    suffix = f"   (target {target})" if target else ""
    print(f"{name:<52} {value:>10.2f} {unit}{suffix}", flush=True)
