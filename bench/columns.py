#!/usr/bin/env python3
"""Puts the tables of several bench/run.sh outputs side by side, for the README:
    columns.py OUTPUT... (each a file holding what bench/run.sh printed, titled by the
    "Machine:" line's system and toolkit)
The runs must have the same rows (same bench code); a row a run lacks stays empty there."""

import re
import sys


def tables(path):
    """The title and rows of each table in one output: [(title, {measure: (value, target)})]."""
    found, rows = [], None
    with open(path) as f:
        text = f.read()
    system = re.search(r"^Machine: .*; (.*), FLTK ([0-9.]+)$", text, re.M)
    title = f"{system.group(1).split(' (')[0]}, FLTK {system.group(2)}" if system else path
    for line in text.splitlines():
        if not line.startswith("| "):
            rows = None
            continue
        cells = [cell.strip() for cell in line.strip("|").split(" | ")]
        if rows is None:  # a header
            rows = {}
            found.append((title, rows))
            continue
        if set(cells[0]) <= set("-"):
            continue
        rows[cells[0]] = (cells[1], cells[2])
    return found


def main():
    runs = [tables(path) for path in sys.argv[1:]]
    for index in range(max(len(found) for found in runs)):
        columns = [found[index] for found in runs if index < len(found)]
        order = []
        for _, rows in columns:  # a row only some runs have goes after the row before it
            at = 0
            for measure in rows:
                if measure in order:
                    at = order.index(measure) + 1
                else:
                    while at < len(order) and order[at] not in rows:
                        at += 1  # after the rows only the runs before have
                    order.insert(at, measure)
                    at += 1
        print("| Measure | " + " | ".join(title for title, _ in columns) + " | Target |")
        print("| --- |" + " ---: |" * len(columns) + " --- |")
        for measure in order:
            values = [rows.get(measure, ("", ""))[0] for _, rows in columns]
            target = next((rows[measure][1] for _, rows in columns if measure in rows), "")
            print(f"| {measure} | " + " | ".join(values) + f" | {target} |")
        print()


if __name__ == "__main__":
    main()
