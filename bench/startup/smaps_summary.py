#!/usr/bin/env python3
"""Resident size of a process by what is mapped, from a copy of its /proc/PID/smaps.
    bench/startup/smaps_summary.py SMAPS [OTHER_SMAPS]
With two files, prints both side by side and the difference (second minus first), in MB."""
import re
import sys
from collections import defaultdict

GROUPS = [
    ("heap", lambda name: name == "[heap]"),
    ("stacks", lambda name: name.startswith("[stack")),
    ("anonymous", lambda name: name == "" or name.startswith("[anon")),
    ("CJK fonts", lambda name: "CJK" in name),
    ("other fonts", lambda name: "/fonts/" in name),
    ("libLLVM", lambda name: "libLLVM" in name),
    ("Mesa drivers", lambda name: "dri/" in name or "swrast" in name or "libgallium" in name),
    ("Qt libraries", lambda name: "libQt6" in name or "/qt6/" in name),
    ("the program", None),  # the executable: the file mapped first
    ("other libraries", lambda name: ".so" in name),
]


def read(path):
    sizes = defaultdict(int)
    name = None
    program = None
    header = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")
    with open(path) as f:
        for line in f:
            if header.match(line):
                fields = line.split(None, 5)
                name = fields[5].strip() if len(fields) > 5 else ""
                if program is None and name.startswith("/"):
                    program = name
            elif line.startswith("Rss:"):
                kb = int(line.split()[1])
                group = next((g for g, test in GROUPS if (name == program if test is None else test(name))), "other")
                sizes[group] += kb
    return sizes


def main():
    files = sys.argv[1:3]
    if not files:
        sys.exit(__doc__)
    tables = [read(f) for f in files]
    order = [g for g, _ in GROUPS] + ["other"]
    for group in order + ["total"]:
        values = [sum(t.values()) if group == "total" else t.get(group, 0) for t in tables]
        cells = "".join(f"{v / 1024:9.1f}" for v in values)
        diff = f"{(values[1] - values[0]) / 1024:+9.1f}" if len(values) == 2 else ""
        print(f"{group:16}{cells}{diff}")


if __name__ == "__main__":
    main()
