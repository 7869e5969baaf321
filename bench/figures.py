#!/usr/bin/env python3
"""Makes the figures the documents show from the records in bench/records
(written by bench/compare.sh and kernels_bench --paired --record; the
layout is in bench/records/README.md), the newest record of each kind for
each CPU:

  README.md            the Speed table, between "<!-- made by bench/figures.py: speed -->"
                       and "<!-- end of speed -->"
  doc/speed.svg        the chart the README links
  doc/performance.md   every corpus and way, each kernel alone, and each kernel
                       over the sweep's line lengths and break densities, between
                       "<!-- made by bench/figures.py: current figures -->"
                       and "<!-- end of current figures -->"; and the cost
                       model's estimates (tools/costs/costs.sh --record, in
                       bench/records/estimates) for each machine, from the
                       newest record that has it, between
                       "<!-- made by bench/figures.py: estimates -->" and
                       "<!-- end of estimates -->"

    bench/figures.py            rewrites the three
    bench/figures.py --check    fails where any is not what the records make
"""
import glob
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDS = os.path.join(TOP, "bench", "records")
README = os.path.join(TOP, "README.md")
PERFORMANCE = os.path.join(TOP, "doc", "performance.md")
CHART = os.path.join(TOP, "doc", "speed.svg")
WAYS = [("file-file", "file -> file"), ("file-pipe", "file -> pipe"), ("pipe-pipe", "pipe -> pipe"),
        ("pipe-file", "pipe -> file"), ("null", "file -> /dev/null")]
PROGRAMS = [("cat", "cat", "#8c8c8c"), ("lfsqueeze", "lfsqueeze", "#1f77b4"), ("tr", "tr -s", "#d62728")]
SHOWN_CORPUS = "crlf"  # the text the README's table and chart are of


def read_record(path):
    """The header (key: value) and rows (dicts by column) of a record."""
    header, columns, rows = {"corpora": {}}, None, []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# "):
                key, _, value = line[2:].partition(": ")
                if key.startswith("corpus "):
                    header["corpora"][key[len("corpus "):]] = value
                else:
                    header[key] = value
            elif columns is None:
                columns = line.split("\t")
            elif line:
                rows.append(dict(zip(columns, line.split("\t"))))
    header["path"] = os.path.relpath(path, TOP)
    return header, rows


def newest(kind):
    """The newest record of a kind for each CPU, in the order of the CPUs'
    names."""
    found = {}
    for path in sorted(glob.glob(os.path.join(RECORDS, "*", f"*-{kind}.tsv"))):
        header, rows = read_record(path)
        if header.get("record") != kind:
            sys.exit(f"figures.py: {path} is not a {kind} record")
        cpu = header["cpu"]
        if cpu not in found or header["date"] > found[cpu][0]["date"]:
            found[cpu] = (header, rows)
    return [found[cpu] for cpu in sorted(found)]


def estimates():
    """For each machine in the cost records, in the order it first appears
    in the newest record that has it: that record's header and its rows for
    the machine."""
    paths = sorted(glob.glob(os.path.join(RECORDS, "estimates", "*-costs.tsv")))
    found = {}
    for path in reversed(paths):
        header, rows = read_record(path)
        if header.get("record") != "costs":
            sys.exit(f"figures.py: {path} is not a costs record")
        for arch in dict.fromkeys(r["arch"] for r in rows):
            if arch not in found:
                found[arch] = (header, [r for r in rows if r["arch"] == arch])
    return found


def estimates_section(found):
    out = []
    for arch, (header, rows) in found.items():
        tools = "; ".join(header[k] for k in (f"compiler {arch}", "qemu", "llvm-mca") if k in header)
        out += [f"#### {arch}: {header['date'][:10]}, {header['commit'][:7]}, Debian {header['debian']} ({tools})", ""]
        counts = [r for r in rows if r["measure"] == "instructions/byte"]
        if counts:
            columns = list(dict.fromkeys((r["model"], r["kernel"]) for r in counts))
            cell = {(r["subject"], r["model"]): r["value"] for r in counts}
            out += ["Executed instructions per input byte under qemu-user, a column a qemu CPU model (the kernel "
                    "the dispatcher picks there):", "",
                    "| corpus | " + " | ".join(f"{m} ({k})" for m, k in columns) + " |",
                    "|---|" + "---:|" * len(columns)]
            for corpus in dict.fromkeys(r["subject"] for r in counts):
                out.append(f"| {corpus} | " + " | ".join(cell.get((corpus, m), "") for m, _ in columns) + " |")
            out.append("")
        loops = [r for r in rows if r["measure"] in ("instructions/block", "cycles/block")]
        if loops:
            models = list(dict.fromkeys(r["model"] for r in loops if r["measure"] == "cycles/block"))
            cell = {(r["kernel"], r["subject"], r["model"]): r["value"] for r in loops}
            out += ["llvm-mca cycles per 64-byte block of each kernel's loops, a column a model (n/a: llvm-mca "
                    "lacks an instruction of the kernel; empty: the model lacks what the kernel needs):", "",
                    "| kernel | loop | instructions a block | " + " | ".join(models) + " |",
                    "|---|---|---:|" + "---:|" * len(models)]
            for kernel, loop in dict.fromkeys((r["kernel"], r["subject"]) for r in loops):
                out.append(f"| {kernel} | {loop} | {cell[kernel, loop, '-']} | " +
                           " | ".join(cell.get((kernel, loop, m), "") for m in models) + " |")
            out.append("")
        out += [f"From [{header['path']}]({header['path']}).", ""]
    return out[:-1]


def filter_medians(rows):
    return {(r["way"], r["corpus"], r["program"]): float(r["wall_ms"]) for r in rows}


def size_mib(header):
    """The size of each corpus timed, as the record's measure names it."""
    return int(header["measure"].split()[0])


def gb_per_s(header, ms):
    return size_mib(header) * 1048576 / (ms / 1000) / 1e9


def shown_text(filters):
    """What the README's table and chart are of: "128 MiB of text ..."."""
    header = filters[0][0]
    return f"{size_mib(header)} MiB of {header['corpora'][SHOWN_CORPUS]}"


def who(header, kernel=True):
    text = header["cpu"] + (f", {header['kernel']} kernel" if kernel and "kernel" in header else "")
    return f"{text} ({header['date'][:10]}, {header['commit'][:7]})"


def speed_section(filters):
    out = [f"GB/s on {shown_text(filters)} (higher is faster), and lfsqueeze's time over",
           "cat's on each of the corpora listed below it (lower is faster):",
           "",
           "| CPU (kernel; date, commit) | way | cat | lfsqueeze | tr -s | lfsqueeze/cat, every corpus |",
           "|---|---|---:|---:|---:|---:|"]
    for header, rows in filters:
        m = filter_medians(rows)
        for n, (way, title) in enumerate(WAYS):
            cpu = who(header) if n == 0 else ""
            if (way, SHOWN_CORPUS, "cat") not in m:
                out.append(f"| {cpu} | {title} | not timed | | | |")
                continue
            cells = [f"{gb_per_s(header, m[way, SHOWN_CORPUS, p]):.2f}" for p, _, _ in PROGRAMS]
            ratios = [m[way, c, "lfsqueeze"] / m[way, c, "cat"] for c in header["corpora"] if (way, c, "cat") in m]
            out.append(f"| {cpu} | {title} | {' | '.join(cells)} | {min(ratios):.2f}-{max(ratios):.2f} |")
    out.append("")
    names = sorted({(c, a) for header, _ in filters for c, a in header["corpora"].items()})
    out.append("The corpora: " + "; ".join(f"`{c}`, {a}" for c, a in names) + ".")
    out.append("Each figure is the median of interleaved runs; the records, with their commands,")
    out.append("are " + ", ".join(f"[{h['path']}]({h['path']})" for h, _ in filters) + ".")
    return out


def kernel_table(header, rows, title):
    """A kernels or sweep record as a table: a row a corpus, a column a
    kernel; a sweep's rows of worst over best with the corpora of each."""
    names = list(dict.fromkeys(r["kernel"] for r in rows))
    corpora = list(dict.fromkeys(r["corpus"] for r in rows))
    cell = {}
    for r in rows:
        worst = r["corpus"].startswith("worst/best")
        cell[r["corpus"], r["kernel"]] = f"{r['gb_per_s']} ({r['ratio_to_first']})" if worst else r["gb_per_s"]
    out = [f"#### {title}: {who(header, kernel=False)}", "",
           f"`{header['command']}`; {header['measure']}; GB/s.", "",
           "| corpus | " + " | ".join(names) + " |",
           "|---|" + "---:|" * len(names)]
    for corpus in corpora:
        out.append(f"| {corpus} | " + " | ".join(cell.get((corpus, k), "") for k in names) + " |")
    return out + [""]


def performance_section(filters, kernels, sweeps):
    out = []
    for header, rows in filters:
        m = filter_medians(rows)
        out += [f"#### The filter: {who(header)}", "",
                f"`{header['command']}`; {header['measure']}; CPUs allowed: {header['cpus allowed']}; "
                f"peak RSS {header['peak rss']}.", "",
                "lfsqueeze's wall time over cat's, and tr -s's over lfsqueeze's (in brackets):", "",
                "| corpus | " + " | ".join(t for _, t in WAYS) + " |",
                "|---|" + "---:|" * len(WAYS)]
        for corpus in header["corpora"]:
            cells = []
            for way, _ in WAYS:
                if (way, corpus, "cat") in m:
                    lfs = m[way, corpus, "lfsqueeze"]
                    cells.append(f"{lfs / m[way, corpus, 'cat']:.2f} ({m[way, corpus, 'tr'] / lfs:.1f})")
                else:
                    cells.append("not timed")
            out.append(f"| {corpus} | " + " | ".join(cells) + " |")
        out.append("")
    for header, rows in kernels:
        out += kernel_table(header, rows, "Each kernel alone")
    for header, rows in sweeps:
        out += kernel_table(header, rows, "Each kernel over line lengths and break densities (kernels_bench --sweep)")
    return out[:-1]


def chart(filters):
    """Grouped bars, one panel a CPU: the GB/s of each program in each way."""
    panel_w, panel_h, top, left, bottom = 560, 300, 60, 60, 70
    width, height = panel_w * len(filters) + 20, panel_h + top + bottom
    group_w = (panel_w - left - 20) / len(WAYS)
    bar_w = group_w * 0.8 / len(PROGRAMS)
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
           f'<text x="{width / 2:.0f}" y="20" text-anchor="middle" font-size="15">lfsqueeze, cat and tr -s: '
           f'GB/s on {shown_text(filters)}</text>']
    for i, (p, label, colour) in enumerate(PROGRAMS):
        x = width / 2 - 150 + i * 110
        svg.append(f'<rect x="{x:.0f}" y="30" width="12" height="12" fill="{colour}"/>'
                   f'<text x="{x + 16:.0f}" y="41">{label}</text>')
    for n, (header, rows) in enumerate(filters):
        m = filter_medians(rows)
        x0 = n * panel_w + left
        values = [gb_per_s(header, ms) for (w, c, p), ms in m.items() if c == SHOWN_CORPUS and p != "baseline"]
        scale_top = max(2, int(max(values) / 2 + 1) * 2)
        y_of = lambda v: top + panel_h * (1 - v / scale_top)
        svg.append(f'<text x="{x0 + (panel_w - left) / 2:.0f}" y="{top - 8}" text-anchor="middle">'
                   f'{who(header)}</text>')
        for tick in range(0, scale_top + 1, max(1, scale_top // 5)):
            y = y_of(tick)
            svg.append(f'<line x1="{x0}" y1="{y:.1f}" x2="{x0 + panel_w - left - 20}" y2="{y:.1f}" stroke="#dddddd"/>'
                       f'<text x="{x0 - 6}" y="{y + 4:.1f}" text-anchor="end">{tick}</text>')
        for g, (way, title) in enumerate(WAYS):
            gx = x0 + g * group_w + group_w * 0.1
            svg.append(f'<text x="{gx + group_w * 0.4:.1f}" y="{top + panel_h + 18}" text-anchor="middle" font-size="10">'
                       f'{title.replace(">", "&gt;")}</text>')
            for i, (p, _, colour) in enumerate(PROGRAMS):
                if (way, SHOWN_CORPUS, p) not in m:
                    continue
                v = gb_per_s(header, m[way, SHOWN_CORPUS, p])
                svg.append(f'<rect x="{gx + i * bar_w:.1f}" y="{y_of(v):.1f}" width="{bar_w - 1:.1f}" '
                           f'height="{top + panel_h - y_of(v):.1f}" fill="{colour}"/>')
            if (way, SHOWN_CORPUS, "cat") not in m:
                svg.append(f'<text x="{gx + group_w * 0.4:.1f}" y="{top + panel_h - 6}" text-anchor="middle" '
                           f'fill="#666666">not timed</text>')
        svg.append(f'<text x="{x0 - 40}" y="{top + panel_h / 2:.0f}" text-anchor="middle" '
                   f'transform="rotate(-90 {x0 - 40} {top + panel_h / 2:.0f})">GB/s</text>')
    svg.append("</svg>")
    return "\n".join(svg) + "\n"


def between(text, begin, end, lines, path):
    if begin not in text or end not in text:
        sys.exit(f"figures.py: no {begin} ... {end} in {path}")
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    return head + begin + "\n" + "\n".join(lines) + "\n" + end + tail


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__)
    filters, kernels, sweeps = newest("filter"), newest("kernels"), newest("sweep")
    if not filters:
        sys.exit("figures.py: no filter record in bench/records")
    made = {}
    text = open(README).read()
    made[README] = between(text, "<!-- made by bench/figures.py: speed -->", "<!-- end of speed -->",
                           speed_section(filters), README)
    text = open(PERFORMANCE).read()
    made[PERFORMANCE] = between(text, "<!-- made by bench/figures.py: current figures -->",
                                "<!-- end of current figures -->", performance_section(filters, kernels, sweeps),
                                PERFORMANCE)
    made[PERFORMANCE] = between(made[PERFORMANCE], "<!-- made by bench/figures.py: estimates -->",
                                "<!-- end of estimates -->", estimates_section(estimates()), PERFORMANCE)
    made[CHART] = chart(filters)
    status = 0
    for path, content in made.items():
        old = open(path).read() if os.path.exists(path) else None
        if old == content:
            continue
        if check:
            print(f"{os.path.relpath(path, TOP)}: not what bench/records makes; run bench/figures.py", file=sys.stderr)
            status = 1
        else:
            with open(path, "w") as f:
                f.write(content)
    return status


if __name__ == "__main__":
    sys.exit(main())
