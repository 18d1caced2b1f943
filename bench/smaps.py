"""Where a process's memory is: its smaps summed by what is mapped (each library or file, the
heap, anonymous memory, thread stacks), in proportional set size."""
import re
from collections import defaultdict
from pathlib import Path

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def mapping_name(path):
    if not path:
        return "[anonymous]"
    if path.startswith("/memfd:") or path.startswith("/dev/shm"):
        return "[shared memory] " + path.split(" ")[0]
    if path.startswith("["):
        return "[stack]" if path.startswith("[stack") else path
    return Path(path.replace(" (deleted)", "")).name


def pss_by_mapping(pid):
    """KiB of PSS and of private dirty memory per mapping name."""
    totals = defaultdict(lambda: [0, 0])
    name = "[anonymous]"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        header = HEADER.match(line)
        if header and not line.split()[0].endswith(":"):
            name = mapping_name(header.group(1).strip())
        elif line.startswith("Pss:"):
            totals[name][0] += int(line.split()[1])
        elif line.startswith("Private_Dirty:"):
            totals[name][1] += int(line.split()[1])
    return totals


def print_breakdown(label, pid, top=12):
    totals = pss_by_mapping(pid)
    ranked = sorted(totals.items(), key=lambda item: -item[1][0])
    whole = sum(pss for pss, _ in totals.values())
    print(f"  {label}: {whole / 1024:.1f} MiB PSS", flush=True)
    for name, (pss, dirty) in ranked[:top]:
        print(f"    {pss / 1024:8.1f} MiB PSS {dirty / 1024:8.1f} MiB private dirty  {name}")
