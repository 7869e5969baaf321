#!/usr/bin/env python3
"""The work of tools/costs/costs.sh: costs the kernels on CPUs this machine is not.

Prints Markdown: exact instructions per input byte under qemu-user, llvm-mca
cycles per 64-byte block of each kernel's loops on the models of
cmake/machines.txt, the calibration of those models against this host's
measured kernels, and the estimate of dense against sparse packing for text;
with --record writes the estimates as a record, with --check compares them
with the newest record. See costs.sh.
"""
import concurrent.futures
import datetime
import functools
import glob
import os
import platform
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(os.path.dirname(HERE))  # this tree: make_corpus and kernels_bench come from its release build
SOURCE = os.path.abspath(os.environ.get("SOURCE") or TOOLS)  # the tree whose kernels are costed
REGIONS = ["first", "sparse-no-drop", "sparse-drop", "dense"]
ESTIMATES = os.path.join(TOOLS, "bench", "records", "estimates")  # the records of costs.sh --record


def chosen(arch):
    """Whether MACHINES (Debian architectures, separated by blanks; all when
    unset) names this machine."""
    wanted = os.environ.get("MACHINES", "").split()
    return not wanted or arch in wanted


def modelled_machines():
    """(Debian architecture, processor, llvm-mca triple, models, cost preset,
    its dense preset) for each machine with an MCA triple, as
    tools/machine-presets.sh names their presets; the models are the model
    rows of cmake/machines.txt for it, each (name, what it has, note)."""
    models = {}
    for row in table("--models", "ARCH", "MODEL", "HAS", "NOTE"):
        models.setdefault(row[0], []).append((row[1], set(row[2].split(",")) - {"-"}, " ".join(row[3:])))
    found = []
    for arch, preset, processor, triple in table("--all", "ARCH", "PRESET", "PROCESSOR", "MCA"):
        if triple != "-" and chosen(arch):
            if arch not in models:
                sys.exit(f"costs.py: cmake/machines.txt gives {arch} the llvm-mca triple {triple} but no model rows")
            name = "costs" if preset == "release" else f"costs-{preset}"
            found.append((arch, processor, triple, models[arch], name, f"{name}-dense"))
    return found


@functools.cache
def corpora():
    """The corpora's names, as make_corpus --list gives them."""
    out = run([os.path.join(TOOLS, "build", "release", "bench", "make_corpus"), "--list"])
    names = [line.split("\t")[0] for line in out.splitlines()]
    wanted = os.environ.get("CORPORA", "").split()
    return [name for name in names if not wanted or name in wanted]


def ask(reader, separator, *arguments):
    """The lines that a table's reader (tools/READER) prints, each split
    into its fields."""
    return [line.split(separator) for line in run([os.path.join(TOOLS, "tools", reader), *arguments]).splitlines()]


def kernel_rows(kind, *fields):
    """The rows of src/kernels/kernels.txt that tools/kernels.sh gives."""
    return ask("kernels.sh", "\t", kind, *fields)


def table(*fields):
    """The rows of cmake/machines.txt that tools/machines.sh gives for these
    arguments (the buildable machines by default; --all, --cpus or
    --models first: every machine, the CPU models, the llvm-mca models),
    each a list of the fields named."""
    return ask("machines.sh", " ", *fields)


def qemu_counted():
    """The static release binaries counted under qemu: for each machine of
    cmake/machines.txt that MACHINES picks but this one, its Debian
    architecture, its static preset, its qemu, and its qemu CPU models, each
    with the kernel the dispatcher must pick there ("default": qemu's own
    model)."""
    machines, models = {}, {}
    for arch, preset, qemu in table("ARCH", "PRESET", "QEMU"):
        if arch != "amd64" and chosen(arch):
            machines[arch] = (preset, qemu)
    for arch, emulator, model, kernel in table("--cpus", "ARCH", "EMULATOR", "MODEL", "KERNEL"):
        if emulator == "qemu":
            models.setdefault(arch, []).append((model, kernel))
    return [(arch, f"static-{preset}", qemu, models.get(arch, [])) for arch, (preset, qemu) in machines.items()]


def qemu_builds(presets):
    """A Build for each column of qemu_counted() whose preset the tree costed
    has, built."""
    builds = []
    for arch, preset, qemu, columns in qemu_counted():
        binary = os.path.join(SOURCE, "build", preset, "lfsqueeze")
        if f'"{preset}"' in presets:
            build(preset, ["lfsqueeze"])
            builds += [Build(arch, model, kernel, [qemu] + ([] if model == "default" else ["-cpu", model]), binary)
                       for model, kernel in columns]
    return builds


class Build:
    """A binary counted under qemu: its machine, qemu's CPU model
    ("default" for qemu's own), the kernel the dispatcher picks there, the
    qemu command and the binary."""

    def __init__(self, arch, model, kernel, runner, binary):
        self.arch, self.model, self.kernel, self.runner, self.binary = arch, model, kernel, runner, binary

    def label(self):
        return f"{self.arch} ({self.kernel})" if self.model == "default" else f"{self.arch} {self.model} ({self.kernel})"


def kernels_in(objects):
    """The kernels compiled into a cost build, from its objects: each file of
    src/kernels/ or a folder of it that defines a squeeze_ function other
    than the portable one and the byte loop that it and the kernels' tails
    share (squeeze_tail in older trees; in trees before the kernel table, a
    file could define a function of another name). File name -> function
    name."""
    found = {}
    for name, path in sorted(kernel_objects(objects).items()):
        symbols = run(["nm", "-C", path])
        m = re.search(r" T lfsqueeze::detail::squeeze_(\w+)\(", symbols)
        if m and m.group(1) not in ("portable", "bytes", "tail"):
            found[name] = m.group(1)
    return found


def kernel_objects(objects):
    """File name (without .cpp.o) -> path of each object under objects."""
    return {name[:-len(".cpp.o")]: os.path.join(folder, name)
            for folder, _, names in os.walk(objects) for name in names if name.endswith(".cpp.o")}


def cost_notes():
    """What kernels.txt's note rows say of each kernel's cost tables."""
    return dict(kernel_rows("note", "NAME", "TEXT"))


def kernel_needs():
    """What each kernel's support check asks of the CPU (kernels.txt's
    NEEDS, this tree's table): its loops are modelled where the model has
    all of it."""
    return {name: set(needs.split(",")) - {"-"} for name, needs in kernel_rows("kernel", "NAME", "NEEDS")}


MISPREDICT = (11, 13)  # cycles, Neoverse and Cortex-A7x
MCA = f"llvm-mca-{os.environ['LFSQUEEZE_LLVM_VERSION']}"


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def log(message):
    print(message, file=sys.stderr, flush=True)


def build(preset, targets):
    log(f"costs: building {preset} ({' '.join(targets)}) in {SOURCE}")
    run(["cmake", "--preset", preset], cwd=SOURCE)
    run(["cmake", "--build", os.path.join(SOURCE, "build", preset), "-j", str(os.cpu_count() or 2), "--target", *targets],
        cwd=SOURCE)


def version(cmd):
    try:
        return run(cmd).splitlines()[0].strip()
    except (OSError, subprocess.CalledProcessError):
        return "not found"


def cpu_name():
    name, family, model = "unknown", "", ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key, value = key.strip(), value.strip()
            if key == "model name" and name == "unknown":
                name = value
            elif key == "cpu family" and not family:
                family = value
            elif key == "model" and not model:
                model = value
    return name, family, model


def commit_of(tree):
    try:
        return run(["git", "-C", tree, "describe", "--always", "--dirty", "--abbrev=12"]).strip()
    except subprocess.CalledProcessError:
        return "unknown"


# --- instructions under qemu -------------------------------------------------

def qemu_counts(builds, corpora_dir):
    """Instructions per input byte of each build on each corpus
    (tools/costs/per_byte.sh, which checks the output too), counted a run a
    CPU at once."""
    def count(job):
        corpus, b = job
        log(f"costs: counting {b.label()} on {corpus}")
        counted = subprocess.run([os.path.join(HERE, "per_byte.sh"), os.path.join(corpora_dir, corpus), "pipe",
                                  b.binary, *b.runner], capture_output=True, text=True)
        if counted.returncode != 0:
            raise RuntimeError(counted.stderr.strip())
        return float(counted.stdout)

    jobs = [(corpus, b) for corpus in corpora() for b in builds]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        try:
            values = list(pool.map(count, jobs))
        except RuntimeError as e:
            sys.exit(f"costs: {e}")
    rows = {}
    for (corpus, _), value in zip(jobs, values):
        rows.setdefault(corpus, []).append(value)
    return rows


# --- llvm-mca -------------------------------------------------------------------

def regions_of(obj, function, arch, outdir):
    out = run([sys.executable, os.path.join(HERE, "cost_regions.py"), obj, f"squeeze_{function}", arch,
               os.path.join(SOURCE, "src", "kernels", "block_loop.h"), outdir])
    found = {}
    for line in out.splitlines():
        name, per, count = line.split()[:3]
        if per != "-":
            found[name] = (int(per), int(count), os.path.join(outdir, name + ".s"))
    return found


def mca_cycles(path, triple, cpu, per_iteration):
    attributes = ["-mattr=+neon"] if triple.startswith("thumb") else []
    out = subprocess.run([MCA, f"-mtriple={triple}", f"-mcpu={cpu}", *attributes, "-iterations=200", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    total = re.search(r"^Total Cycles:\s+(\d+)", out.stdout, re.M)
    iterations = re.search(r"^Iterations:\s+(\d+)", out.stdout, re.M)
    return int(total.group(1)) / int(iterations.group(1)) / per_iteration


def kernel_regions(kernels, arch, plain_dir, dense_dir, work, functions=None):
    """Each kernel's regions from the shipped build, and its dense loop from
    the build that packs dense text where the shipped kernel does not. A
    kernel is named by its file; `functions` names the kernel function of a
    file whose name differs (in older trees)."""
    result = {}
    plain, dense = kernel_objects(plain_dir), kernel_objects(dense_dir)
    for kernel in kernels:
        function = (functions or {}).get(kernel, kernel)
        if kernel not in plain:
            continue  # not in this tree
        shipped = regions_of(plain[kernel], function, arch, os.path.join(work, kernel))
        regions = {name: (*info, True) for name, info in shipped.items()}
        if "dense" not in regions:
            other = regions_of(dense[kernel], function, arch, os.path.join(work, kernel + "-dense"))
            if "dense" in other:
                regions["dense"] = (*other["dense"], False)
        result[kernel] = regions
    return result


def model_table(regions, triple, models):
    """llvm-mca's cycles a block for each kernel, loop and model where the
    model has what the kernel needs; None where llvm-mca lacks an
    instruction of it."""
    cycles = {}
    needs = kernel_needs()
    for kernel, found in regions.items():
        for region in REGIONS:
            if region not in found:
                continue
            per, count, path, _ = found[region]
            for cpu, has, _ in models:
                if needs.get(kernel, set()) <= has:
                    cycles[(kernel, region, cpu)] = mca_cycles(path, triple, cpu, per)
    return cycles


def loop_label(found, region):
    return region if found[region][3] else f"{region} (not shipped)"


def print_model_table(arch, regions, cycles, models):
    print(f"\nllvm-mca cycles per 64-byte block, {arch} kernels (the loops as GCC or Clang compiled them for the "
          "release build, found by their source lines; n/a: the modelled CPU lacks what the kernel's support check "
          "reads, or llvm-mca an instruction of it; —: no such loop in the kernel). The models, from "
          "cmake/machines.txt: " + "; ".join(cpu + ("" if note == "-" else f" ({note})") for cpu, _, note in models)
          + ".\n")
    names = [cpu for cpu, _, _ in models]
    print("| kernel | loop | instructions a block | " + " | ".join(names) + " |")
    print("|---|---|---:|" + "---:|" * len(names))
    for kernel, found in regions.items():
        for region in REGIONS:
            if region not in found:
                print(f"| {kernel} | {region} | — | " + " | ".join("—" for _ in names) + " |")
                continue
            per, count, _, _ = found[region]
            cells = []
            for cpu in names:
                c = cycles.get((kernel, region, cpu))
                cells.append("n/a" if c is None else f"{c:.1f}")
            print(f"| {kernel} | {loop_label(found, region)} | {count / per:.1f} | " + " | ".join(cells) + " |")


# --- corpora and the dense/sparse estimate -------------------------------------

def drop_statistics(path, length):
    """Of the 64-byte blocks of a corpus's first LENGTH bytes: the share
    with a byte to drop, and the share whose having one differs from the
    block before."""
    data = open(path, "rb").read()[:length]
    blocks = with_drops = changes = 0
    last_break = False
    previous = None
    for start in range(0, len(data) - len(data) % 64, 64):
        has = False
        for byte in data[start:start + 64]:
            is_break = byte in (10, 13)
            has = has or (is_break and last_break)
            last_break = is_break
        blocks += 1
        with_drops += has
        changes += previous is not None and has != previous
        previous = has
    return with_drops / blocks, changes / max(blocks - 1, 1)


def print_dense_estimate(kernel, regions, cycles, models, stats):
    found = regions.get(kernel, {})
    if not all(r in found for r in ("sparse-no-drop", "sparse-drop", "dense")):
        return
    shipped_dense = found["dense"][3]
    print(f"\nDense against sparse packing for {kernel} (shipped: {'dense' if shipped_dense else 'sparse'}), "
          f"cycles per block on text: sparse = (1 - p) no-drop + p drop + m x mispredict, with p the share of "
          f"blocks with drops and m the mispredicted share, between min(p, 1 - p) (a predictor that learns the "
          f"majority) and the share of blocks unlike the one before (one that repeats the last outcome); "
          f"mispredict {MISPREDICT[0]}-{MISPREDICT[1]} cycles.\n")
    print("| corpus | p | m | " + " | ".join(f"{cpu}: sparse | {cpu}: dense" for cpu in models) + " |")
    print("|---|---:|---:|" + "---:|---:|" * len(models))
    for corpus in [c for c in ("lf-blank", "crlf") if c in stats]:
        p, m_last = stats[corpus]
        m_low = min(p, 1 - p)
        cells = []
        for cpu in models:
            nd, d, dense = (cycles.get((kernel, r, cpu)) for r in ("sparse-no-drop", "sparse-drop", "dense"))
            if None in (nd, d, dense):  # the model lacks an instruction of the kernel
                cells.append("n/a | n/a")
                continue
            base = (1 - p) * nd + p * d
            low, high = base + min(m_low, m_last) * MISPREDICT[0], base + max(m_low, m_last) * MISPREDICT[1]
            cells.append(f"{low:.1f}-{high:.1f} | {dense:.1f}")
        print(f"| {corpus} | {p:.2f} | {min(m_low, m_last):.2f}-{max(m_low, m_last):.2f} | " + " | ".join(cells) + " |")


# --- calibration on this host ---------------------------------------------------

def host_model(family):
    return {"23": "znver2", "25": "znver3", "26": "znver4"}.get(family)


def calibrate(regions, host_cpu, work):
    bench = os.path.join(TOOLS, "build", "release", "bench", "kernels_bench")
    if not os.access(bench, os.X_OK):
        print("\nCalibration skipped: build the release preset of this tree (kernels_bench) first.")
        return
    cpu = sorted(os.sched_getaffinity(0))[-1]
    pin = ["taskset", "-c", str(cpu)]

    def clock():
        return float(re.search(r"clock: ([\d.]+) GHz", run(pin + [bench, "--clock"])).group(1))

    print(f"\nCalibration on this host, CPU {cpu}: measured cycles per block = 64 x clock / GB/s, the GB/s of "
          f"`kernels_bench --paired=K --corpus=C --rounds=15` (in-cache 128 KiB buffers), the clock the mean of "
          f"`kernels_bench --clock` (a chain of dependent adds) just before and just after it; lf runs the first "
          f"loop only, crlf the dense loop where the kernel packs dense text. Model: llvm-mca -mcpu={host_cpu}.\n")
    print("| kernel | corpus | loop | GB/s | clock GHz | measured cycles a block | modelled | measured / modelled |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    supported = run(pin + [bench, "--benchmark_list_tests=true"])
    for kernel, found in regions.items():
        if f"lf/{kernel}/" not in supported:
            continue
        pairs = [("lf", "first")]
        if "dense" in found and found["dense"][3]:
            pairs.append(("crlf", "dense"))
        for corpus, region in pairs:
            before = clock()
            out = run(pin + [bench, f"--paired={kernel}", f"--corpus={corpus}", "--rounds=15"])
            ghz = (before + clock()) / 2
            row = [l for l in out.splitlines() if l.startswith(f"| {corpus} |")][0]
            gbps = float(row.split("|")[2])
            measured = 64 * ghz / gbps
            per, _, path, _ = found[region]
            modelled = mca_cycles(path, "x86_64", host_cpu, per)
            print(f"| {kernel} | {corpus} | {region} | {gbps:.2f} | {ghz:.3f} | {measured:.2f} | {modelled:.2f} | "
                  f"{measured / modelled:.2f} |")


def debian_release():
    try:
        with open("/etc/os-release") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line).get("VERSION_ID", "").strip('"')
    except OSError:
        return ""


def tools_used(builds, modelled):
    """What made the estimates, as the record's header gives it: qemu, llvm-mca
    and each costed machine's compiler."""
    qemu = version([builds[0].runner[0], "--version"]) if builds else "-"
    tools = {"qemu": re.sub(r"^qemu-\S+ version ", "qemu-user ", qemu)}
    mca_version = re.search(r"LLVM version [\d.]+", run([MCA, "--version"]))
    tools["llvm-mca"] = mca_version.group(0) if mca_version else "unknown version"
    compilers = {arch: (triplet, compiler) for arch, triplet, compiler in table("ARCH", "TRIPLET", "COMPILER")}
    for arch in sorted({b.arch for b in builds} | {m[0] for m in modelled}):
        triplet, compiler = compilers[arch]
        if compiler == "g++":
            tools[f"compiler {arch}"] = version(["g++" if arch == "amd64" else f"{triplet}-g++", "--version"])
        else:
            tools[f"compiler {arch}"] = version([f"clang-{os.environ['LFSQUEEZE_LLVM_VERSION']}", "--version"])
    return tools


def estimate_rows(builds, counts, modelled):
    """The estimates as a record's rows: (arch, kernel, model, measure,
    subject, value), each value as the record writes it."""
    rows = []
    for corpus in corpora():
        for b, value in zip(builds, counts[corpus]):
            rows.append((b.arch, b.kernel, b.model, "instructions/byte", corpus, f"{value:.4f}"))
    for arch, regions, cycles, models in modelled:
        for kernel, found in regions.items():
            for region in REGIONS:
                if region not in found:
                    continue
                per, count, _, _ = found[region]
                label = loop_label(found, region)
                rows.append((arch, kernel, "-", "instructions/block", label, f"{count / per:.1f}"))
                for cpu, _, _ in models:
                    if (kernel, region, cpu) in cycles:
                        c = cycles[(kernel, region, cpu)]
                        rows.append((arch, kernel, cpu, "cycles/block", label, "n/a" if c is None else f"{c:.2f}"))
    return rows


COLUMNS = ("arch", "kernel", "model", "measure", "subject", "value")


def write_record(header, rows):
    os.makedirs(ESTIMATES, exist_ok=True)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H%M")
    path = os.path.join(ESTIMATES, f"{stamp}-costs.tsv")
    with open(path, "w") as f:
        for key, value in header.items():
            f.write(f"# {key}: {value}\n")
        f.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            f.write("\t".join(row) + "\n")
    log(f"costs: wrote {os.path.relpath(path, TOOLS)}")


def read_records():
    """Each record of ESTIMATES, oldest first, as bench/figures.py reads a
    record: (path, header, rows by key)."""
    sys.path.insert(0, os.path.join(TOOLS, "bench"))
    sys.dont_write_bytecode = True  # nothing left in the tree
    from figures import read_record
    records = []
    for path in sorted(glob.glob(os.path.join(ESTIMATES, "*-costs.tsv"))):
        header, rows = read_record(path)
        records.append((path, header, {tuple(row[c] for c in COLUMNS[:-1]): row["value"] for row in rows}))
    return records


TOLERANCE = 0.02  # where the tools differ from the record's: a newer compiler may move a count a little


def check(tools, rows):
    """Compares the estimates made here with the newest record of the same
    machines: equal where the record was made with the same tools, within
    TOLERANCE where not, and none more or fewer. Exits 1 where they
    differ."""
    fresh = {row[:-1]: row[-1] for row in rows}
    if not fresh:
        sys.exit("costs: --check made no estimate (MACHINES and CORPORA name nothing costed)")
    machines = {key[0] for key in fresh}
    corpora_made = {key[4] for key in fresh if key[3] == "instructions/byte"}
    for path, old_header, old in reversed(read_records()):
        if machines <= {key[0] for key in old}:
            break
    else:
        sys.exit(f"costs: no record in {os.path.relpath(ESTIMATES, TOOLS)} has {', '.join(sorted(machines))}: "
                 "run tools/costs/costs.sh --record")
    # The record's estimates of what was made here: its machines, and of
    # its counts only the corpora counted here.
    old = {key: value for key, value in old.items()
           if key[0] in machines and (key[3] != "instructions/byte" or key[4] in corpora_made)}
    moved = {key: value for key, value in tools.items() if old_header.get(key) != value}
    for key, value in moved.items():
        print(f"{key}: {value} here, {old_header.get(key, 'not given')} in the record")
    same = not moved
    differ = []
    for key in sorted(fresh.keys() | old.keys()):
        value, before = fresh.get(key, "none"), old.get(key, "none")
        if value == before:
            continue
        numbers = "none" not in (value, before) and "n/a" not in (value, before)
        if not same and numbers and abs(float(value) - float(before)) <= TOLERANCE * float(before):
            continue
        differ.append(f"{' '.join(key)}: {value} here, {before} in the record")
    where = os.path.relpath(path, TOOLS)
    if differ:
        print("\n".join(differ))
        sys.exit(f"costs: {len(differ)} estimates differ from {where}: if the change means them, "
                 "run tools/costs/costs.sh --record")
    print(f"costs: {len(fresh)} estimates as in {where}" + ("" if same else f" (within {TOLERANCE:.0%})"))


def main():
    options = sys.argv[1:]
    if any(o not in ("--record", "--check") for o in options):
        sys.exit(__doc__)
    name, family, model = cpu_name()
    command = os.environ.get("COSTS_COMMAND", "tools/costs/costs.sh")
    with tempfile.TemporaryDirectory() as work:
        if SOURCE == TOOLS:
            build("release", ["make_corpus", "kernels_bench"])
        else:
            log(f"costs: corpora and calibration from {TOOLS}'s release build")
        make_corpus = os.path.join(TOOLS, "build", "release", "bench", "make_corpus")
        if not os.access(make_corpus, os.X_OK):
            sys.exit(f"costs: {make_corpus} missing: cmake --preset release && cmake --build build/release --target make_corpus")
        for corpus in corpora():
            data = subprocess.run([make_corpus, corpus, "1"], capture_output=True, check=True).stdout
            with open(os.path.join(work, corpus), "wb") as f:
                f.write(data)
        stats = {c: drop_statistics(os.path.join(work, c), 384 * 1024) for c in corpora()}

        # The tree's presets: CMakePresets.json and the files it includes.
        presets = "".join(open(f).read() for f in [os.path.join(SOURCE, "CMakePresets.json")] +
                          sorted(glob.glob(os.path.join(SOURCE, "cmake", "*-presets.json"))))
        machines = modelled_machines()
        for machine in machines:
            for preset in machine[4:6]:
                if f'"{preset}"' in presets:
                    build(preset, ["lfsqueeze_rule"])
        builds = qemu_builds(presets)
        for extra in os.environ.get("QEMU_BUILDS", "").split():
            label, _, binary = extra.partition("=")
            runner = shlex.split(os.environ.get(f"QEMU_RUNNER_{label.upper()}", f"qemu-{label}"))
            builds.append(Build(label, "default", "?", runner, binary))
        counts = qemu_counts(builds, work)

        objects = lambda preset: os.path.join(SOURCE, "build", preset, "CMakeFiles", "lfsqueeze_rule.dir", "src",
                                              "kernels")
        modelled = []  # (arch, regions, cycles, models) for each machine with kernels
        for arch, processor, triple, models, plain, dense in machines:
            kernels = kernels_in(objects(plain))
            regions = kernel_regions(list(kernels), processor, objects(plain), objects(dense), work, kernels)
            if regions:
                modelled.append((arch, regions, model_table(regions, triple, models), models))
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        tools = tools_used(builds, modelled)
        header = {"record": "costs", "date": now, "commit": commit_of(SOURCE),
                  "cpu": f"{name} (family {family}, model {model})", "command": command,
                  "debian": debian_release() or "unknown", **tools,
                  "measure": "instructions/byte: executed under qemu-user by the static release binary "
                             "(tools/costs/per_byte.sh); instructions/block and cycles/block: llvm-mca over each "
                             "kernel's loops, a 64-byte block"}
        rows = estimate_rows(builds, counts, modelled)
        if "--check" in options:
            check(tools, rows)
            return
        print(f"### {now} · commit {header['commit']} · {header['cpu']}\n")
        print(f"Command: `{command}`. Tools: " + "; ".join(f"{k}: {v}" for k, v in tools.items()) + ".")
        print("\nExecuted instructions per input byte under qemu-user (static release binary; "
              "tools/costs/per_byte.sh, each output checked against `tr -s`):\n")
        print("| corpus | " + " | ".join(b.label() for b in builds) + " |")
        print("|---|" + "---:|" * len(builds))
        for corpus in corpora():
            print(f"| {corpus} | " + " | ".join(f"{v:.3f}" for v in counts[corpus]) + " |")
        print("\nShare of 64-byte blocks with a byte to drop (p), and of blocks unlike the block before: " +
              ", ".join(f"{c} {stats[c][0]:.2f} / {stats[c][1]:.2f}" for c in corpora()) + ".")
        notes = cost_notes()
        for arch, regions, cycles, models in modelled:
            print_model_table(arch, regions, cycles, models)
            for kernel in regions:
                if kernel in notes:
                    print(f"\n{kernel} {notes[kernel]}")
            for kernel in regions:
                print_dense_estimate(kernel, regions, cycles, [cpu for cpu, _, _ in models], stats)
        if "--record" in options:
            write_record(header, rows)
        host = host_model(family) if "AMD" in name else ("icelake-server" if "avx512" in open("/proc/cpuinfo").read()
                                                             else "skylake")
        x86 = [m for m in modelled if m[0] == "amd64"]
        if os.environ.get("CALIBRATE", "1") != "0" and host and platform.machine() == "x86_64" and x86:
            calibrate(x86[0][1], host, work)


if __name__ == "__main__":
    main()
