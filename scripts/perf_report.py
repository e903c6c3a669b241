#!/usr/bin/env python3
"""Share of the samples of the busiest thread, by function: kexal.dll by the
symbols of its unstripped build (kxbench.exe and kxtestdll.dll beside it
too), Wine's DLLs by their own symbol tables.
Usage: perf_report.py PERF-DATA KEXAL-DLL [LINES]"""
import bisect
import collections
import os
import re
import subprocess
import sys

WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows/"


def symbols(path):
    """Sorted (address, name) of the code symbols of a PE file."""
    out = subprocess.run(["i686-w64-mingw32-nm", "-C", "--defined-only", path],
                         capture_output=True, text=True).stdout
    table = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTW" and not parts[2].startswith("."):
            table.append((int(parts[0], 16), parts[2]))
    table.sort()
    return table


def image_range(path):
    """Image base and size of a PE file."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", path],
                         capture_output=True, text=True).stdout
    base = int(re.search(r"ImageBase\s+([0-9a-fA-F]+)", out).group(1), 16)
    size = int(re.search(r"SizeOfImage\s+([0-9a-fA-F]+)", out).group(1), 16)
    return base, base + size


class Names:
    """Address to function name for one PE file."""

    def __init__(self, path):
        self.table = symbols(path) if os.path.exists(path) else []
        self.keys = [a for a, _ in self.table]

    def name(self, address):
        i = bisect.bisect_right(self.keys, address) - 1
        return self.table[i][1] if i >= 0 else hex(address)


def main():
    data, dll = sys.argv[1], sys.argv[2]
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    # Perf sees the project's PE images only as anonymous code: by address.
    folder = os.path.dirname(os.path.abspath(dll))
    images = []
    for path, label in ((dll, "kexal"), (os.path.join(folder, "kxbench.exe"), "kxbench"),
                        (os.path.join(folder, "kxtestdll.dll"), "kxtestdll")):
        if os.path.exists(path):
            images.append((image_range(path), Names(path), label))
    others = {}
    out = subprocess.run(["perf", "script", "-i", data, "-F", "tid,ip,dso"],
                         capture_output=True, text=True).stdout
    samples = []
    for line in out.splitlines():
        m = re.match(r"\s*(\d+)\s+([0-9a-f]+)\s+\((.*)\)", line)
        if m:
            samples.append((int(m.group(1)), int(m.group(2), 16), m.group(3)))
    if not samples:
        print("no samples")
        return
    busiest = collections.Counter(t for t, _, _ in samples).most_common(1)[0][0]
    counts = collections.Counter()
    total = 0
    for tid, ip, dso in samples:
        if tid != busiest:
            continue
        total += 1
        image = next((i for i in images if i[0][0] <= ip < i[0][1]), None)
        if image:
            key = image[2] + "!" + image[1].name(ip)
        elif dso.endswith(".dll"):
            name = os.path.basename(dso)
            if name not in others:
                others[name] = Names(WINE_DLLS + name)
            key = name + "!" + others[name].name(ip)
        else:
            key = os.path.basename(dso)
        counts[key] += 1
    for key, n in counts.most_common(lines):
        print("%6.2f%%  %s" % (100.0 * n / total, key))


if __name__ == "__main__":
    main()
