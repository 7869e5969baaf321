#!/usr/bin/env python3
"""Writes the table that doc/measurements.md opens with: for every kernel of
src/kernels/kernels.txt, its newest figures there, from the newest run of
each script that has them: the GB/s that `kernels_bench --paired` measured
on each CPU, and the instructions a byte that `bench/costs.sh` counted under
each qemu CPU model (estimates). Each row names the run it comes from. The
table lies between the lines "<!-- made by bench/current_figures.py -->"
and "<!-- end of current figures -->".

    bench/current_figures.py            rewrites doc/measurements.md
    bench/current_figures.py --check    fails where the table is not current
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEASUREMENTS = os.path.join(TOP, "doc", "measurements.md")
CORPORA = ["lf", "lf-blank", "crlf", "cr", "binary"]
BEGIN = "<!-- made by bench/current_figures.py -->"
END = "<!-- end of current figures -->"
HEADING = re.compile(r"^#{3,4} (\d{4}-\d\d-\d\d \d\d:\d\d) UTC · commit (\S+) · ([^·(]+\(family \d+, model \d+\))")


def kernels():
    names = []
    for line in open(os.path.join(TOP, "src", "kernels", "kernels.txt")):
        fields = line.split()
        if fields[:1] == ["kernel"] and fields[1] not in names:
            names.append(fields[1])
    return names


def runs(text):
    """(date, commit, cpu, command, lines) of each run with a heading."""
    found, current = [], None
    for line in text.splitlines():
        m = HEADING.match(line)
        if m:
            current = [m.group(1), m.group(2), m.group(3).strip(), "", []]
            found.append(current)
        elif line.startswith("#"):
            current = None
        elif current is not None:
            if not current[3] and line.startswith("Command: `"):
                current[3] = line[len("Command: `"):].split("`")[0]
            current[4].append(line)
    return found


def tables(lines):
    """Each Markdown table of lines as (header cells, rows of cells)."""
    result, header, rows = [], None, []
    for line in lines + [""]:
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if header is None:
                header = cells
            elif not set("".join(cells)) <= set("-:"):
                rows.append(cells)
        elif header is not None:
            result.append((header, rows))
            header, rows = None, []
    return result


def current(text):
    known = kernels()
    best = {}  # (kernel, where, measure) -> (date, commit, values)
    counted = {}  # machine -> its qemu columns of every costs run

    def keep(key, date, commit, values):
        if key not in best or date > best[key][0]:
            best[key] = (date, commit, values)

    for date, commit, cpu, command, lines in runs(text):
        if command.startswith("kernels_bench --paired"):
            for header, rows in tables(lines):
                if header[0] != "corpus":
                    continue
                by_corpus = {row[0]: row for row in rows}
                for i, name in enumerate(header):
                    if name in known and all(c in by_corpus for c in CORPORA):
                        keep((name, cpu, "GB/s, measured"), date, commit, [by_corpus[c][i] for c in CORPORA])
        elif re.fullmatch(r"(CALIBRATE='?0'? )?bench/costs.sh", command):  # this tree's kernels
            for header, rows in tables(lines):
                if header[0] != "corpus" or not any("(" in h for h in header[1:]):
                    continue
                by_corpus = {row[0]: row for row in rows}
                if not all(c in by_corpus for c in CORPORA):
                    continue
                for i, label in enumerate(header[1:], 1):
                    m = re.fullmatch(r"(.+) \((\w+)\)", label)
                    if m and m.group(2) in known:
                        machine = m.group(1).split()[0]
                        counted.setdefault(machine, []).append(
                            (date, commit, m.group(2), m.group(1), [by_corpus[c][i] for c in CORPORA]))
    # Each machine's counts from the newest run that counted it.
    for machine, columns in counted.items():
        newest = max(date for date, *_ in columns)
        for date, commit, name, label, values in columns:
            if date == newest:
                keep((name, f"qemu-user, {label}", "instructions a byte, counted"), date, commit, values)
    order = {name: i for i, name in enumerate(known)}
    lines = ["| kernel | where | figure | " + " | ".join(CORPORA) + " | run |",
             "|---|---|---|" + "---:|" * len(CORPORA) + "---|"]
    for (name, where, measure), (date, commit, values) in sorted(
            best.items(), key=lambda item: (order[item[0][0]], item[0][2], item[0][1])):
        lines.append(f"| {name} | {where} | {measure} | " + " | ".join(values) + f" | {date} UTC, {commit} |")
    return "\n".join(lines)


def main():
    text = open(MEASUREMENTS).read()
    if BEGIN not in text or END not in text:
        sys.exit(f"current_figures.py: no {BEGIN} ... {END} in {MEASUREMENTS}")
    before, rest = text.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    made = before + BEGIN + "\n" + current(before + after) + "\n" + END + after
    if sys.argv[1:] == ["--check"]:
        if made != text:
            sys.exit("doc/measurements.md's table of current figures is not current: run bench/current_figures.py")
    elif made != text:
        open(MEASUREMENTS, "w").write(made)
        print("made doc/measurements.md's table of current figures")


main()
