#!/usr/bin/env python3
"""The work of tools/costs/costs.sh: costs the kernels on CPUs this machine is not.

Prints Markdown: exact instructions per input byte under qemu-user, llvm-mca
cycles per 64-byte block of each kernel's loops on several CPU models, the
calibration of those models against this host's measured kernels, and the
estimate of dense against sparse packing for text. See costs.sh.
"""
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
X86_MODELS = ["znver3", "znver4", "skylake", "alderlake", "icelake-server"]
ARM_MODELS = ["cortex-a57", "neoverse-n2", "apple-m1", "cortex-a55", "cortex-a53"]
# LLVM 16's AArch32 models of cores that run Linux in 32-bit mode; its
# cortex-a12, a15 and a17 are the Cortex-A9 model (the same cycles), and
# cortex-a72 is cortex-a57's.
ARM32_MODELS = ["cortex-a9", "cortex-a57"]
POWER_MODELS = ["pwr9", "pwr10"]  # LLVM 16's pwr8 has itineraries only, which llvm-mca does not read
Z_MODELS = ["z13", "z14", "z15"]

# For each processor whose kernels' loops are modelled (the machines of
# cmake/machines.txt with an MCA triple), llvm-mca's CPU models and the
# title of its table.
MODELS = {
    "x86_64": (X86_MODELS,
               "llvm-mca cycles per 64-byte block, x86-64 kernels (the loops as GCC compiled them for the release "
               "build, found by their source lines; n/a: the model has no AVX-512; —: no such loop in the kernel):"),
    "aarch64": (ARM_MODELS,
                "llvm-mca cycles per 64-byte block, aarch64 (LLVM 16 models: cortex-a57 also stands in for Neoverse "
                "N1, Cortex-A72 and A76, which have none of their own, and is pessimistic for them; neoverse-n2 also "
                "for V1 and V2; apple-m1 is an old model; cortex-a55 and cortex-a53 are in-order cores):"),
    "armv7l": (ARM32_MODELS,
               "llvm-mca cycles per 64-byte block, 32-bit ARM (the NEON kernel in Thumb-2, as Debian armhf builds it; "
               "LLVM 16's AArch32 models of Linux cores: cortex-a9, whose model LLVM also gives cortex-a12, a15 and "
               "a17, and cortex-a57, which stands in for the Cortex-A72 of a Raspberry Pi 4 in 32-bit mode; none for "
               "Cortex-A7, A8, A53 or A55):"),
    "ppc64le": (POWER_MODELS, "llvm-mca cycles per 64-byte block, ppc64el (LLVM 16 has no POWER8 scheduling model):"),
    "s390x": (Z_MODELS, "llvm-mca cycles per 64-byte block, IBM Z:"),
}


def modelled_machines():
    """(processor, llvm-mca triple, models, cost preset, its dense preset,
    title) for each machine with an MCA triple, as tools/machine-presets.sh
    names their presets."""
    found = []
    for preset, processor, triple in table("--all", "PRESET", "PROCESSOR", "MCA"):
        if triple != "-":
            if processor not in MODELS:
                sys.exit(f"costs.py: cmake/machines.txt gives {processor} the llvm-mca triple {triple}, "
                         "but MODELS names no CPU models for it: add them there")
            models, title = MODELS[processor]
            name = "costs" if preset == "release" else f"costs-{preset}"
            found.append((processor, triple, models, name, f"{name}-dense", title))
    return found


@functools.cache
def corpora():
    """The corpora's names, as make_corpus --list gives them."""
    out = run([os.path.join(TOOLS, "build", "release", "bench", "make_corpus"), "--list"])
    return [line.split("\t")[0] for line in out.splitlines()]


def ask(reader, separator, *arguments):
    """The lines that a table's reader (tools/READER) prints, each split
    into its fields."""
    return [line.split(separator) for line in run([os.path.join(TOOLS, "tools", reader), *arguments]).splitlines()]


def kernel_rows(kind, *fields):
    """The rows of src/kernels/kernels.txt that tools/kernels.sh gives."""
    return ask("kernels.sh", "\t", kind, *fields)


# The static release binaries counted under qemu, where the tree costed has
# their preset: for each machine of cmake/machines.txt but this one, its
# static preset, its qemu, and a column for each of its qemu CPU models, a
# label (naming the kernel the dispatcher must pick there) and the model
# (None: qemu's own).
def table(*fields):
    """The rows of cmake/machines.txt that tools/machines.sh gives for these
    arguments (the buildable machines by default; --cpus first: the CPU
    models), each a list of the fields named."""
    return ask("machines.sh", " ", *fields)


def qemu_counted():
    machines, models = {}, {}
    for arch, preset, qemu in table("ARCH", "PRESET", "QEMU"):
        if arch != "amd64":
            machines[arch] = (preset, qemu)
    for arch, emulator, model, kernel in table("--cpus", "ARCH", "EMULATOR", "MODEL", "KERNEL"):
        if emulator == "qemu":
            models.setdefault(arch, []).append((model, kernel))
    return [(f"static-{preset}", qemu,
             [(f"{preset} {model} ({kernel})" if model != "default" else f"{preset} ({kernel})",
               None if model == "default" else model) for model, kernel in models.get(arch, [])])
            for arch, (preset, qemu) in machines.items()]


def qemu_builds(presets):
    """(label, qemu command, binary) for each column of qemu_counted() whose
    preset the tree costed has, built."""
    builds = []
    for preset, qemu, columns in qemu_counted():
        binary = os.path.join(SOURCE, "build", preset, "lfsqueeze")
        if f'"{preset}"' in presets:
            build(preset, ["lfsqueeze"])
            builds += [(label, [qemu] + (["-cpu", cpu] if cpu else []), binary) for label, cpu in columns]
    return builds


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

AVX512_MODELS = {"znver4", "icelake-server"}


def cost_notes():
    """What kernels.txt's note rows say of each kernel's cost tables."""
    return dict(kernel_rows("note", "NAME", "TEXT"))


def needs_avx512():
    """The kernels whose support check asks for AVX-512 (kernels.txt's NEEDS,
    this tree's table): llvm-mca models them only on AVX512_MODELS."""
    return {name for name, needs in kernel_rows("kernel", "NAME", "NEEDS") if "avx512f" in needs.split(",")}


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

ONE_INSN_PER_TB = {}


def one_insn_per_tb(qemu):
    """qemu's flag for one instruction a translated block: -one-insn-per-tb
    since qemu 8.1 (Debian 13's 10.0 has no other), -singlestep before."""
    if qemu not in ONE_INSN_PER_TB:
        usage = subprocess.run([qemu, "-help"], capture_output=True, text=True).stdout
        ONE_INSN_PER_TB[qemu] = "-one-insn-per-tb" if "-one-insn-per-tb" in usage else "-singlestep"
    return ONE_INSN_PER_TB[qemu]


def executed(runner, binary, data_path):
    with tempfile.NamedTemporaryFile(suffix=".log") as logfile, open(data_path, "rb") as data:
        qemu = next(word for word in runner if os.path.basename(word).startswith("qemu-"))
        subprocess.run(runner + [one_insn_per_tb(qemu), "-d", "exec,nochain", "-D", logfile.name, binary], stdin=data,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        count = 0
        with open(logfile.name, "rb") as f:
            for line in f:
                count += line.startswith(b"Trace ")
        return count


def qemu_counts(builds, corpora_dir):
    """Instructions per input byte: the count for 384 KiB less the count for
    128 KiB (start-up cancels), over the 256 KiB between."""
    rows = {}
    for corpus in corpora():
        small, large = os.path.join(corpora_dir, corpus + ".128k"), os.path.join(corpora_dir, corpus + ".384k")
        row = []
        for label, runner, binary in builds:
            log(f"costs: counting {label} on {corpus}")
            out = subprocess.run(runner + [binary], stdin=open(large, "rb"), capture_output=True).stdout
            want = subprocess.run(["tr", "-s", "\r\n", "\n"], stdin=open(large, "rb"), capture_output=True).stdout
            if out != want:
                sys.exit(f"costs: {label} does not write what tr -s writes on {corpus}")
            n = executed(runner, binary, large) - executed(runner, binary, small)
            row.append(n / (256 * 1024))
        rows[corpus] = row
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
    cycles = {}
    avx512_kernels = needs_avx512()
    for kernel, found in regions.items():
        for region in REGIONS:
            if region not in found:
                continue
            per, count, path, _ = found[region]
            for cpu in models:
                if kernel in avx512_kernels and cpu not in AVX512_MODELS:
                    continue
                cycles[(kernel, region, cpu)] = mca_cycles(path, triple, cpu, per)
    return cycles


def print_model_table(regions, cycles, models, title):
    print(f"\n{title}\n")
    print("| kernel | loop | instructions a block | " + " | ".join(models) + " |")
    print("|---|---|---:|" + "---:|" * len(models))
    for kernel, found in regions.items():
        for region in REGIONS:
            if region not in found:
                print(f"| {kernel} | {region} | — | " + " | ".join("—" for _ in models) + " |")
                continue
            per, count, _, shipped = found[region]
            label = region if shipped else f"{region} (not shipped)"
            cells = []
            for cpu in models:
                c = cycles.get((kernel, region, cpu))
                cells.append("n/a" if c is None else f"{c:.1f}")
            print(f"| {kernel} | {label} | {count / per:.1f} | " + " | ".join(cells) + " |")


# --- corpora and the dense/sparse estimate -------------------------------------

def drop_statistics(path):
    """Of the 64-byte blocks of 128 KiB buffers: the share with a byte to
    drop, and the share whose having one differs from the block before."""
    data = open(path, "rb").read()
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
    for corpus in ("lf-blank", "crlf"):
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


def main():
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
            with open(os.path.join(work, corpus + ".128k"), "wb") as f:
                f.write(data[:128 * 1024])
            with open(os.path.join(work, corpus + ".384k"), "wb") as f:
                f.write(data[:384 * 1024])
        stats = {c: drop_statistics(os.path.join(work, c + ".384k")) for c in corpora()}

        # The tree's presets: CMakePresets.json and the files it includes.
        presets = "".join(open(f).read() for f in [os.path.join(SOURCE, "CMakePresets.json")] +
                          sorted(glob.glob(os.path.join(SOURCE, "cmake", "*-presets.json"))))
        for arch in modelled_machines():
            for preset in arch[3:5]:
                if f'"{preset}"' in presets:
                    build(preset, ["lfsqueeze_rule"])
        builds = qemu_builds(presets)
        for extra in os.environ.get("QEMU_BUILDS", "").split():
            label, _, binary = extra.partition("=")
            builds.append((label, shlex.split(os.environ.get(f"QEMU_RUNNER_{label.upper()}", f"qemu-{label}")), binary))
        counts = qemu_counts(builds, work)

        objects = lambda preset: os.path.join(SOURCE, "build", preset, "CMakeFiles", "lfsqueeze_rule.dir", "src",
                                              "kernels")
        modelled = []  # (regions, cycles, models, title) for each architecture with kernels
        for arch, triple, models, plain, dense, title in modelled_machines():
            kernels = kernels_in(objects(plain))
            regions = kernel_regions(list(kernels), arch, objects(plain), objects(dense), work, kernels)
            if regions:
                modelled.append((regions, model_table(regions, triple, models), models, title))
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        print(f"### {now} · commit {commit_of(SOURCE)} · {name} (family {family}, model {model})\n")
        mca_version = re.search(r"LLVM version [\d.]+", run([MCA, "--version"]))
        print(f"Command: `{command}`. Tools: {version(['qemu-aarch64', '--version'])}; llvm-mca "
              f"({mca_version.group(0) if mca_version else 'unknown version'}); {version(['g++', '--version'])}; "
              f"{version(['aarch64-linux-gnu-g++', '--version'])}.")
        print("\nExecuted instructions per input byte under qemu-user (static release binary; the count for 384 KiB "
              "less the count for 128 KiB of each corpus of make_corpus --list, each output checked against `tr -s`):\n")
        print("| corpus | " + " | ".join(label for label, _, _ in builds) + " |")
        print("|---|" + "---:|" * len(builds))
        for corpus in corpora():
            print(f"| {corpus} | " + " | ".join(f"{v:.3f}" for v in counts[corpus]) + " |")
        print("\nShare of 64-byte blocks with a byte to drop (p), and of blocks unlike the block before: " +
              ", ".join(f"{c} {stats[c][0]:.2f} / {stats[c][1]:.2f}" for c in corpora()) + ".")
        notes = cost_notes()
        for regions, cycles, models, title in modelled:
            print_model_table(regions, cycles, models, title)
            for kernel in regions:
                if kernel in notes:
                    print(f"\n{kernel} {notes[kernel]}")
            for kernel in regions:
                print_dense_estimate(kernel, regions, cycles, models, stats)
        host = host_model(family) if "AMD" in name else ("icelake-server" if "avx512" in open("/proc/cpuinfo").read()
                                                             else "skylake")
        if os.environ.get("CALIBRATE", "1") != "0" and host and platform.machine() == "x86_64":
            calibrate(modelled[0][0], host, work)


if __name__ == "__main__":
    main()
