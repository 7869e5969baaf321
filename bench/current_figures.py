#!/usr/bin/env python3
"""Writes the table that doc/measurements.md opens with: for every kernel of
src/kernels/kernels.txt, its newest figures there, from the newest run of
each script that has them: the GB/s that `kernels_bench --paired` measured
on each CPU, and the instructions a byte that `bench/costs.sh` counted under
each qemu CPU model (estimates). Each row names the run it comes from. The
table lies between the lines "<!-- made by bench/current_figures.py -->"
and "<!-- end of current figures -->".
It also writes the README's figures: the newest run of bench/compare.sh
there timing a build's own binary in all four ways, its file -> /dev/null
table whole and the other ways' range of lfsqueeze/cat, between "<!-- made by bench/current_figures.py: speed -->"
and "<!-- end of speed -->".

    bench/current_figures.py            rewrites the two
    bench/current_figures.py --check    fails where either is not current
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEASUREMENTS = os.path.join(TOP, "doc", "measurements.md")
README = os.path.join(TOP, "README.md")
CORPORA = ["lf", "lf-blank", "crlf", "cr", "binary"]
BEGIN = "<!-- made by bench/current_figures.py -->"
END = "<!-- end of current figures -->"
SPEED_BEGIN = "<!-- made by bench/current_figures.py: speed -->"
SPEED_END = "<!-- end of speed -->"
HEADING = re.compile(r"^#{3,4} (\d{4}-\d\d-\d\d \d\d:\d\d) UTC · commit (\S+) · ([^·(]+\(family \d+, model \d+\))")


def kernels():
    names = []
    for line in open(os.path.join(TOP, "src", "kernels", "kernels.txt")):
        fields = line.split()
        if fields[:1] == ["kernel"] and fields[1] not in names:
            names.append(fields[1])
    return names


def runs(text):
    """(date, commit, cpu, command, lines) of each run with a heading, its
    heading the first of the lines."""
    found, current = [], None
    for line in text.splitlines():
        m = HEADING.match(line)
        if m:
            current = [m.group(1), m.group(2), m.group(3).strip(), "", [line]]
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


def speed(text):
    """The newest bench/compare.sh run of a build's own lfsqueeze (not one
    given by LFSQUEEZE=, as a probe is) in all four ways: its heading,
    command and file -> /dev/null table, then each other way's range."""
    def all_ways(lines):
        return all(any(line.startswith(way) for line in lines) for way in ("file -> /dev/null", "cat f | X | cat"))
    newest = max((run for run in runs(text) if re.search(r"(^| )bench/compare.sh", run[3])
                  and "LFSQUEEZE=" not in run[3] and all_ways(run[4])), default=None)
    if newest is None:
        sys.exit("current_figures.py: no bench/compare.sh run in all four ways in doc/measurements.md")
    lines = newest[4]
    heading = lines[0].replace("### ", "#### ", 1)
    made = [heading, ""] + [line for line in lines[1:] if line.startswith(("Command: ", "Each cell: "))]
    ways, ranges = [line for line in lines if line.endswith(":") and " -> " in line or line.startswith("cat f |")], []
    for way, (header, rows) in zip(ways, tables(lines)):
        ratios = [float(row[header.index("lfsqueeze/cat")]) for row in rows]
        if way.startswith("file -> /dev/null"):
            at = lines.index(way)
            table = [line for line in lines[at + 1:at + 3 + len(rows) + 1] if line.startswith("|")]
            made += ["", way, ""] + table
        else:
            ranges.append(f"{way.split(' (')[0]} {min(ratios):.2f}-{max(ratios):.2f}")
    if ranges:
        made += ["", "lfsqueeze's time over cat's in the other ways, lowest to highest over the corpora: "
                 + "; ".join(ranges) + "."]
    return "\n".join(made)


def replace(path, begin, end, made_part, check, what):
    text = open(path).read()
    if begin not in text or end not in text:
        sys.exit(f"current_figures.py: no {begin} ... {end} in {path}")
    before, rest = text.split(begin, 1)
    _, after = rest.split(end, 1)
    made = before + begin + "\n" + made_part + "\n" + end + after
    if made == text:
        return True
    if check:
        print(f"{what}: not current; run bench/current_figures.py", file=sys.stderr)
        return False
    open(path, "w").write(made)
    print(f"made {what}")
    return True


def main():
    check = sys.argv[1:] == ["--check"]
    text = open(MEASUREMENTS).read()
    if BEGIN not in text or END not in text:
        sys.exit(f"current_figures.py: no {BEGIN} ... {END} in {MEASUREMENTS}")
    before, rest = text.split(BEGIN, 1)
    _, after = rest.split(END, 1)
    ok = replace(MEASUREMENTS, BEGIN, END, current(before + after), check, "doc/measurements.md's table of current figures")
    ok = replace(README, SPEED_BEGIN, SPEED_END, speed(before + after), check, "README.md's figures") and ok
    sys.exit(0 if ok else 1)


main()
