#!/usr/bin/env python3
"""Finds the loop paths of one kernel in a compiled object, for llvm-mca.

    cost_regions.py OBJECT FUNCTION ARCH BLOCK_LOOP_H OUTDIR

OBJECT is a kernel's object file built with -g (the same code as the release
build: tools/costs/costs.sh checks that), FUNCTION a substring of the kernel's
symbol, ARCH the CMake processor: x86_64, aarch64, armv7l, ppc64le or s390x. The source lines of BLOCK_LOOP_H tagged
"// cost: NAME" say which instructions do what: each instruction's inline
chain (llvm-symbolizer --inlines) names the tagged lines it was inlined
through. A region is the shortest cycle through the function's control flow
that passes every tag the region needs and none that it excludes:

    first           the loop before the first drop: one block
    sparse-no-drop  the two-block step, neither block with drops (no
                    instruction of packing on the way)
    sparse-drop     the two-block step, both blocks with drops
    dense           the two-block step of dense packing

Each region is written to OUTDIR/NAME.s, rotated to start at its lowest
address, and checked to end in the branch back to that start. Prints one
line per region: name, blocks per iteration, instructions, or why it is
missing (a kernel without dense packing has no dense loop).
"""
import heapq
import os
import re
import subprocess
import sys

REGIONS = {
    # name: (blocks per iteration, tag sets that must all appear, tags that must not)
    "first": (1, [{"first"}], {"no-drop", "drop", "dense 1", "dense 2"}),
    # (a compiler may merge the whole-block store with the packed block's,
    # so the path without drops is the one that meets no packing)
    "sparse-no-drop": (2, [{"step 1"}, {"step 2"}], {"first", "drop", "dense 1", "dense 2"}),
    "sparse-drop": (2, [{"drop", "step 1"}, {"drop", "step 2"}], {"first", "no-drop", "dense 1", "dense 2"}),
    "dense": (2, [{"dense 1"}, {"dense 2"}], {"first", "no-drop", "drop"}),
}

ARCH = {
    "x86_64": {
        "objdump": "objdump",
        "cond": re.compile(r"^j(?!mp)[a-z]+$"),
        "jump": re.compile(r"^jmp$"),
        "end": re.compile(r"^(ret|ud2|jmp\s*\*)"),
        "comment": r"\s+#.*$",
    },
    "aarch64": {
        "objdump": "aarch64-linux-gnu-objdump",
        "cond": re.compile(r"^(b\.[a-z]+|cbn?z|tbn?z)$"),
        "jump": re.compile(r"^b$"),
        "end": re.compile(r"^(ret|br|brk)\b"),
        "comment": r"\s*//.*$",
    },
    "ppc64le": {
        "objdump": "powerpc64le-linux-gnu-objdump",
        "cond": re.compile(r"^(b(eq|ne|lt|gt|le|ge|so|ns|dnz|dz)[+-]?|bc)$"),
        "jump": re.compile(r"^b$"),
        "end": re.compile(r"^(blr|bctr|trap)\b"),
        "comment": r"\s*#.*$",
        # LLVM's assembler takes register numbers bare (3, not r3; 35, not vs35)
        "fixes": [(r"(?<=[\s,(])(?:vs|v|r|f|cr)(\d+)\b", r"\1")],
    },
    "s390x": {
        "objdump": "s390x-linux-gnu-objdump",
        "cond": re.compile(r"^(j(e|ne|h|nh|l|nl|le|he|lh|nle|nhe|o|no|m|nm|p|np|z|nz)|jg(e|ne|h|nh|l|nl|le|he|lh|nle|nhe|o|no|m|nm|p|np|z|nz)|brct|brctg|cij\S*|cgij\S*|clij\S*|clgij\S*|crj\S*|cgrj\S*|clrj\S*|clgrj\S*)$"),
        "jump": re.compile(r"^(j|jg)$"),
        "end": re.compile(r"^(br\s+%r14|j\s+\*|lpswe)\b"),
        "comment": r"\s*#.*$",
        # GNU's rotate-then-insert with the zero flag, as LLVM spells it
        "fixes": [(r"^(risbgn?)z(\s+[^,]+,[^,]+,[^,]+,)(\d+)", r"\g<1>\g<2>128+\g<3>")],
    },
    # 32-bit ARM, in Thumb-2 (Debian armhf's default) or ARM state.
    "armv7l": {
        "objdump": "arm-linux-gnueabihf-objdump",
        "cond": re.compile(r"^(b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)(\.[nw])?|cbn?z)$"),
        "jump": re.compile(r"^b(\.[nw])?$"),
        "end": re.compile(r"^(bx\s+lr|pop(\.w)?\s.*\bpc\b|ldm\S*\s.*\bpc\b|udf)"),
        "comment": r"\s*[@;].*$",
        # GNU objdump's spellings that LLVM's assembler does not take
        "fixes": [(r" :(\d+)\]", r":\1]"), (r"^mul\.w\b", "mul")],
    },
}


def fail(message):
    sys.exit("cost_regions.py: " + message)


def disassemble(obj, function, arch):
    out = subprocess.run([ARCH[arch]["objdump"], "-d", "--no-show-raw-insn", obj], check=True,
                         capture_output=True, text=True).stdout
    instructions, inside, name = [], False, None
    for line in out.splitlines():
        head = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if head:
            inside = function in head.group(2)
            if inside:
                if name is not None:
                    fail(f"more than one function matches {function}")
                name = head.group(2)
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(.*)$", line)
        if inside and m:
            text = m.group(2).strip()
            instructions.append((int(m.group(1), 16), text))
    if not instructions:
        fail(f"no function matching {function} in {obj}")
    return name, instructions


def tagged_lines(block_loop_h):
    tags = {}
    with open(block_loop_h) as f:
        for number, line in enumerate(f, 1):
            m = re.search(r"// cost: (.+?)\s*$", line)
            if m:
                tags[number] = m.group(1)
    return tags


def tags_of(obj, addresses, tag_by_line):
    """The tags of the tagged lines in each address's inline chain."""
    query = "\n".join(hex(a) for a in addresses) + "\n"
    out = subprocess.run([f"llvm-symbolizer-{os.environ.get('LFSQUEEZE_LLVM_VERSION', '16')}", "--inlines", f"--obj={obj}"], input=query, check=True,
                         capture_output=True, text=True).stdout
    frames = out.split("\n\n")
    if len(frames) < len(addresses):
        fail("llvm-symbolizer gave fewer answers than addresses")
    result = []
    for chunk in frames[:len(addresses)]:
        tags = set()
        for line in re.findall(r"block_loop\.h:(\d+):\d+", chunk):
            if int(line) in tag_by_line:
                tags.add(tag_by_line[int(line)])
        result.append(tags)
    return result


def split_branch(text):
    parts = text.split(None, 1)
    return parts[0], parts[1] if len(parts) > 1 else ""


def branch_target(operands):
    m = re.search(r"\b([0-9a-f]+) <[^>]*>", operands)
    return int(m.group(1), 16) if m else None


def basic_blocks(instructions, arch):
    branches = ARCH[arch]
    starts = {instructions[0][0]}
    for i, (addr, text) in enumerate(instructions):
        mnemonic, operands = split_branch(text)
        if branches["cond"].match(mnemonic) or branches["jump"].match(mnemonic):
            target = branch_target(operands)
            if target is not None:
                starts.add(target)
            if i + 1 < len(instructions):
                starts.add(instructions[i + 1][0])
        elif branches["end"].match(text) and i + 1 < len(instructions):
            starts.add(instructions[i + 1][0])
    blocks, current = [], []
    for addr, text in instructions:
        if addr in starts and current:
            blocks.append(current)
            current = []
        current.append(addr)
    blocks.append(current)
    return blocks


def successors(block, by_addr, next_block, arch):
    branches = ARCH[arch]
    text = by_addr[block[-1]]
    mnemonic, operands = split_branch(text)
    target = branch_target(operands)
    if branches["jump"].match(mnemonic):
        return [target] if target is not None else []
    if branches["end"].match(text):
        return []
    following = [next_block[block[0]]] if next_block.get(block[0]) is not None else []
    if branches["cond"].match(mnemonic) and target is not None:
        return following + [target]
    return following


def find_cycle(blocks, block_tags, succ, need, exclude):
    """Shortest cycle (in instructions) through blocks that covers every tag
    set in need (a set is covered when one block carries all its tags) and
    enters no block with a tag in exclude."""
    allowed = {b for b, tags in block_tags.items() if not (tags & exclude)}
    full = (1 << len(need)) - 1

    def covers(b):
        return sum(1 << i for i, want in enumerate(need) if want <= block_tags[b])

    size = {b[0]: len(b) for b in blocks}
    best = None
    for start in sorted(b for b in allowed if covers(b)):
        first = (start, covers(start))
        dist = {first: size[start]}
        prev = {}
        queue = [(size[start], first)]
        while queue:
            d, state = heapq.heappop(queue)
            if d > dist.get(state, 1 << 60) or (best and d >= best[0]):
                continue
            block, seen = state
            for nxt in succ[block]:
                if nxt == start and seen == full:
                    if best is None or d < best[0]:
                        path, s = [], state
                        while s is not None:
                            path.append(s[0])
                            s = prev.get(s)
                        best = (d, path[::-1])
                    continue
                if nxt not in allowed:
                    continue
                ns = (nxt, seen | covers(nxt))
                nd = d + size[nxt]
                if nd < dist.get(ns, 1 << 60):
                    dist[ns] = nd
                    prev[ns] = state
                    heapq.heappush(queue, (nd, ns))
    return best


def region_text(path, blocks_by_start, by_addr, arch):
    """The cycle as assembly llvm-mca reads: branch targets become labels,
    alignment padding goes."""
    lines = []
    for start in path:
        for addr in blocks_by_start[start]:
            text = by_addr[addr]
            mnemonic, operands = split_branch(text)
            if re.match(r"^(nop|xchg\s+%ax,%ax|data16|cs nop)", text) or mnemonic.startswith("nop"):
                continue
            text = re.sub(r"\b([0-9a-f]+) <[^>]*>", lambda m: f".Lx{m.group(1)}", text)
            text = re.sub(ARCH[arch]["comment"], "", text)
            for pattern, replacement in ARCH[arch].get("fixes", []):
                text = re.sub(pattern, replacement, text)
            lines.append(text)
    return lines


def main():
    if len(sys.argv) != 6:
        fail("usage: cost_regions.py OBJECT FUNCTION ARCH BLOCK_LOOP_H OUTDIR")
    obj, function, arch, block_loop_h, outdir = sys.argv[1:]
    name, instructions = disassemble(obj, function, arch)
    by_addr = dict(instructions)
    tag_by_line = tagged_lines(block_loop_h)
    if not tag_by_line:
        fail(f"no line of {block_loop_h} is tagged // cost:")
    blocks = basic_blocks(instructions, arch)
    blocks_by_start = {b[0]: b for b in blocks}
    next_block = {blocks[i][0]: blocks[i + 1][0] if i + 1 < len(blocks) else None for i in range(len(blocks))}
    tags = tags_of(obj, [a for a, _ in instructions], tag_by_line)
    tag_at = {a: t for (a, _), t in zip(instructions, tags)}
    block_tags = {b[0]: set().union(*(tag_at[a] for a in b)) for b in blocks}
    succ = {b[0]: [s for s in successors(b, by_addr, next_block, arch) if s in blocks_by_start] for b in blocks}
    os.makedirs(outdir, exist_ok=True)
    for region, (per_iteration, need, exclude) in REGIONS.items():
        found = find_cycle(blocks, block_tags, succ, need, exclude)
        if found is None:
            print(f"{region} - - no such loop")
            continue
        _, path = found
        low = path.index(min(path))
        path = path[low:] + path[:low]
        last = by_addr[blocks_by_start[path[-1]][-1]]
        mnemonic, operands = split_branch(last)
        branches = ARCH[arch]
        if not (branches["cond"].match(mnemonic) or branches["jump"].match(mnemonic)) or branch_target(operands) != path[0]:
            fail(f"{name}: the {region} region does not end in a branch back to its start "
                 f"({hex(path[0])}): its last instruction is '{last}'")
        lines = region_text(path, blocks_by_start, by_addr, arch)
        with open(os.path.join(outdir, region + ".s"), "w") as f:
            f.write(f"# {name}: {region}, {per_iteration} block(s) an iteration, "
                    f"from {hex(path[0])}, blocks {' '.join(hex(p) for p in path)}\n")
            f.write("\n".join(lines) + "\n")
        print(f"{region} {per_iteration} {len(lines)}")


if __name__ == "__main__":
    main()
