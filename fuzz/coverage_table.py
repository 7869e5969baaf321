#!/usr/bin/env python3
"""Prints, from `llvm-cov export` JSON on standard input, how much of the
shared block loop (squeeze_blocks in src/kernels/block_loop.h, with its
lambdas) each kernel's instantiation ran: code regions and branch sides run,
and the source lines of any that did not. Markdown.

    llvm-cov-N export BINARY -instr-profile=PROFILE | coverage_table.py

LFSQUEEZE_LLVM_VERSION names the N of the LLVM tools (llvm-cxxfilt-N).
"""
import json
import os
import re
import subprocess
import sys

data = json.load(sys.stdin)["data"][0]["functions"]
cxxfilt = f"llvm-cxxfilt-{os.environ['LFSQUEEZE_LLVM_VERSION']}"
names = subprocess.run([cxxfilt], input="\n".join(f["name"] for f in data), capture_output=True,
                       text=True, check=True).stdout.splitlines()
kernels = {}
for function, name in zip(data, names):
    m = re.search(r"squeeze_blocks<lfsqueeze::detail::\(anonymous namespace\)::(\w+)>", name)
    if not m:
        continue
    k = kernels.setdefault(m.group(1), {"regions": 0, "regions_run": 0, "sides": 0, "sides_run": 0, "missed": set()})
    for line, col, _, _, count, _, _, kind in function["regions"]:
        if kind != 0:  # code regions only (not skipped or expansion regions)
            continue
        k["regions"] += 1
        k["regions_run"] += count > 0
        if count == 0:
            k["missed"].add(f"{line}:{col}")
    for line, col, _, _, true_count, false_count, *_ in function["branches"]:
        for side, count in (("true", true_count), ("false", false_count)):
            k["sides"] += 1
            k["sides_run"] += count > 0
            if count == 0:
                k["missed"].add(f"{line}:{col} {side}")

print("| kernel | code regions run | branch sides run | not run (line:column) |")
print("|---|---:|---:|---|")
for kernel, k in sorted(kernels.items()):
    missed = ", ".join(sorted(k["missed"], key=lambda s: [int(x) for x in re.findall(r"\d+", s)])) or "none"
    print(f"| {kernel} | {k['regions_run']} / {k['regions']} | {k['sides_run']} / {k['sides']} | {missed} |")
