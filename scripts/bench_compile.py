#!/usr/bin/env python3
"""Times the compiler on the example contracts and on generated contracts, and prints a table.

Every contract is compiled RUNS times in a scratch working folder by the timing runner
(bench/run_measured.cpp), which reports the wall time, the processor time and the peak resident
memory of the compiler's process (process start, result file and log included). The runs take
turns over the contracts, so a change in the machine's load falls on all sizes alike. The table
shows the medians, the number of instructions in the result's script and, for the contracts of a
growing series (the generated contracts; names holding constants with as many ifs on run-time data;
structs of an array read by a run-time index in as many turns of a loop; a helper's struct parameter
of N structs read by a run-time index, with -d and without; an array of N values below 500 ifs on
run-time data, and below 500 such ifs writing an element; a struct parameter of N structs deleted whole,
in a public function and in a helper; N turns cutting a field of one of 8 000 structs or moving one of
8 000 values from deep in the stack, with -d), the ratio of size, wall time and memory from each size to the next. Then come the contracts of one
shape each (a long loop, nested loops with debug information, many public functions, one long
function, a chain of helpers whose inlined code doubles per helper and must be refused, such a chain
called in every turn of a loop, just under the bounds on the whole contract with -d and past them, a
wide array, 4 000 names holding constants read by as many ifs, 2 000 reads by a run-time index of an
array of 10 500 structs),
each with the limits its median must stay under, the size of the debug file that a contract compiled
with -d writes, and, for every contract that compiled, its peak memory and debug file per KB of
script. Called by scripts/bench.sh after the release build.

    scripts/bench_compile.py RUNNER BINARY [--runs N] [--sizes 1000,10000,100000]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_contract  # noqa: E402

# The pay-to-public-key-hash example must stay below these.
P2PKH_MAX_MS = 20.0
P2PKH_MAX_MIB = 20.0
# Ten times the source may cost at most eleven times the time and memory.
MAX_GROWTH = 1.1
# The generated contract of this many lines must compile within this time.
LARGEST_LINES = 100000
LARGEST_MAX_MS = 1000.0
# The debug file of a contract compiled with -d, by row name: the nested loops' may grow to twice what it
# was, compiled here, before it held where each name lies (57 018 123 bytes); the helper loop's, just under
# the bound on the statements generated, to about what it is (134 111 525 bytes).
DEBUG_MAX_BYTES = {
    "nested 182x500 -d": 2 * 57018123,
    "helper loop 40 -d": 160000000,
}
# Growing series of one shape of gen_contract.py: (row name, shape, sizes, most growth of the wall
# time from the first size to the last, compiler options). Each step of a series may also grow its time
# and memory at most MAX_GROWTH times its size, as the generated contracts do.
SERIES = [
    # N names holding constants and N ifs on run-time data reading them: eight times N, at most about
    # ten times the time.
    ("constant ifs", "constant-ifs", [250, 500, 1000, 2000], 10.0, []),
    # N structs in an array and N turns of a loop, each reading one chosen by a run-time index: a read
    # costs the same however wide the array.
    ("struct index", "struct-index", [500, 1000, 2000, 4000], 10.0, []),
    # A helper's struct parameter holding N structs, read ten times by a run-time index: the parameter's
    # aliases are found by name, and the array, once found in place, is not looked at slot by slot again.
    ("helper index", "helper-struct-index", [500, 1000, 2000, 4000], 10.0, []),
    # The same with -d: a parameter's place in the debug records is its nearest slot, found from the top.
    ("helper index -d", "helper-struct-index", [500, 1000, 2000, 4000], 10.0, ["-d"]),
    # An array of N values below 500 ifs on run-time data: where the paths of an if meet, only the slots
    # its branches changed are looked at, not the N below them.
    ("data ifs", "data-ifs", [2500, 5000, 10000, 20000], 10.0, []),
    # The same ifs each writing an element near the array's bottom on one path: the other path moves that
    # element up as well, so neither the lock nor the time of an if grows with the slots above it.
    ("written ifs", "data-ifs-written", [2500, 5000, 10000, 20000], 10.0, []),
    # A struct parameter holding N structs deleted whole, in a public function and in a helper after a
    # read by a run-time index: each slot is dropped once, the depths still to drop shifted all at once.
    ("struct delete", "struct-delete", [1000, 2000, 4000, 8000], 10.0, []),
    ("helper delete", "helper-struct-delete", [500, 1000, 2000, 4000], 10.0, []),
    # N turns of a loop, each cutting a field of one of 8 000 structs deep in the stack (every slot above it
    # moves), with -d: a debug record views the slots' names where the model keeps them and tells a moved
    # slot by its text's place, so the records cost what moved, as the model's own shift does.
    ("struct part -d", "struct-part", [250, 500, 1000, 2000], 10.0, ["-d"]),
    # The same for moving one of 8 000 values from deep in the stack to the top in each turn.
    ("deep moves -d", "deep-moves", [250, 500, 1000, 2000], 10.0, ["-d"]),
]
# Series whose lock must not grow with their size: (row name, most growth of the script's bytes from the
# first size to the last). A helper reading its struct parameter where the struct lies costs per read only
# the longer depths it picks from, as a public function's body does. An if writing an element far below
# the top moves that element alone, whatever lies above it.
FLAT_SCRIPTS = [("helper index", 1.5), ("written ifs", 1.0)]
# Contracts of one shape each: (row name, shape of gen_contract.py, size, compiler options,
# limit in ms, limit in MiB, exit status and the text its standard error must hold when the
# compilation must be refused); None for no limit.
SHAPES = [
    ("loop 10000", "loop", 10000, [], 100.0, None, None),
    ("nested 182x500 -d", "nested-loops", 500, ["-d"], 10000.0, 300.0, None),
    # Past the bound on unrolled bodies: refused at the inner loop before anything walks its turns.
    ("nested 182x10000", "nested-loops", 10000, [], 100.0, 50.0, (1, "iterations together with the loops around it")),
    ("10000 public fns", "public-functions", 10000, [], 500.0, None, None),
    ("one fn 50000 ln", "one-function", 50000, [], None, 64.0, None),
    # Twenty helpers that each call the next in both branches: refused at the call once its inlined
    # script passes the bound, long before the 2^20 inlined bodies.
    ("helper chain 20", "helper-chain", 20, [], 1000.0, 100.0,
     (1, "inlines more than 100000 bytes of script")),
    # A chain of ten such helpers in every turn of a loop, each call under that bound: 40 turns compile
    # with -d just under the bounds on the whole contract, well under 1 GiB; 1 000 turns are refused at
    # the loop's statement within seconds, with -d and without.
    ("helper loop 40 -d", "helper-loop", 40, ["-d"], 10000.0, 700.0, None),
    ("helper loop 1000", "helper-loop", 1000, [], 3000.0, 100.0, (1, "at this statement")),
    ("helper loop 1000 -d", "helper-loop", 1000, ["-d"], 5000.0, 400.0, (1, "at this statement")),
    # Each of 10 000 statements touches a 20 000-element array: the debug records read again only the
    # slots that changed, and the array's place is its leaf nearest the top, not asked of each leaf.
    ("wide array 10000 -d", "wide-array", 10000, ["-d"], 3000.0, 200.0, None),
    # 4 000 names holding constants and 4 000 ifs reading them: where the paths of an if meet, only what
    # its branches changed is looked at, not every name.
    ("constant ifs 4000", "constant-ifs", 4000, [], 1000.0, None, None),
    # 2 000 reads by a run-time index of an array of 10 500 structs (21 000 slots), each in a turn of a loop.
    ("wide struct index 2000", "wide-struct-index", 2000, [], 2000.0, 200.0, None),
]


def debug_file_size(workdir, source):
    """Bytes of the debug file that -d writes beside the result, or None when there is none."""
    stem = os.path.splitext(os.path.basename(source))[0]
    path = os.path.join(workdir, stem + ".debug")
    return os.path.getsize(path) if os.path.exists(path) else None


def script_size(workdir, source):
    """Instructions of the result's script (one per word of its assembly text) and its bytes."""
    stem = os.path.splitext(os.path.basename(source))[0]
    with open(os.path.join(workdir, stem + ".json"), encoding="utf-8") as result:
        lock = json.load(result)["lock"]
        return len(lock["asm"].split()), len(lock["hex"]) // 2


def run_once(runner, binary, options, source, workdir, expected=0):
    """(wall ms, processor ms, peak KiB), or the exit status of a compilation that did not end with the
    expected status (3: it ended with 0 where another was expected)."""
    status = ["--status", str(expected)] if expected else []
    done = subprocess.run([runner, *status, "1", workdir, binary, *options, source], stdout=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        return done.returncode
    wall, cpu, kib = done.stdout.split()
    return float(wall), float(cpu), float(kib)


def refusal_text(binary, options, source, workdir):
    """Standard error of a compilation, and whether it left a result file."""
    stem = os.path.splitext(os.path.basename(source))[0]
    result = os.path.join(workdir, stem + ".json")
    if os.path.exists(result):
        os.remove(result)
    done = subprocess.run([binary, *options, source], cwd=workdir, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    return done.stderr, os.path.exists(result)


class Contract:
    def __init__(self, name, source, series=None, options=(), max_ms=None, max_mib=None, refusal=None,
                 size=None):
        self.name = name
        self.source = source
        self.series = series  # the growing series the contract belongs to, or None
        self.options = list(options)
        self.max_ms = max_ms
        self.max_mib = max_mib
        self.refusal = refusal  # (exit status, text of its standard error) when it must be refused
        with open(source, encoding="utf-8") as text:
            self.lines = sum(1 for _ in text)
        self.size = size if size is not None else self.lines  # what grows along the series
        self.samples = []
        self.status = 0
        self.instructions = 0
        self.script_bytes = 0
        self.debug_bytes = None  # the debug file's size, for a contract compiled with -d
        self.refusal_problem = None

    def median(self, index):
        return statistics.median(sample[index] for sample in self.samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runner", help="the timing runner (ostrel_bench_run)")
    parser.add_argument("binary", help="the compiler to time")
    parser.add_argument("--runs", type=int, default=7, help="compilations per contract (default 7)")
    parser.add_argument("--sizes", default="1000,10000,100000", help="source lines of the generated contracts")
    parser.add_argument("--no-shapes", dest="shapes", action="store_false",
                        help="leave out the contracts of one shape each")
    args = parser.parse_args()
    runner = os.path.abspath(args.runner)
    binary = os.path.abspath(args.binary)
    sizes = [int(s) for s in args.sizes.split(",") if s]
    runs = max(1, args.runs)

    scratch = tempfile.mkdtemp(prefix="ostrel-bench-")
    try:
        contracts = []
        examples = os.path.join(ROOT, "examples")
        for name in sorted(os.listdir(examples)):
            if name.endswith(".ct"):
                contracts.append(Contract(name, os.path.join(examples, name), False))
        for size in sizes:
            source = os.path.join(scratch, f"generated_{size}.ct")
            with open(source, "w", encoding="utf-8") as out:
                out.write(gen_contract.generate(size))
            max_ms = LARGEST_MAX_MS if size == LARGEST_LINES else None
            contracts.append(Contract(f"generated {size}", source, "generated", max_ms=max_ms))
        if args.shapes:
            for name, shape, series_sizes, _, options in SERIES:
                for size in series_sizes:
                    source = os.path.join(scratch, f"{shape}_{size}.ct")
                    with open(source, "w", encoding="utf-8") as out:
                        out.write(gen_contract.SHAPES[shape][0](size))
                    contracts.append(Contract(f"{name} {size}", source, name, options, size=size))
            for number, (name, shape, size, options, max_ms, max_mib, refusal) in enumerate(SHAPES):
                source = os.path.join(scratch, f"shape_{number}.ct")
                with open(source, "w", encoding="utf-8") as out:
                    out.write(gen_contract.SHAPES[shape][0](size))
                contracts.append(Contract(name, source, None, options, max_ms, max_mib, refusal))

        for contract in contracts:
            if contract.refusal:
                err, left_result = refusal_text(binary, contract.options, contract.source, scratch)
                if contract.refusal[1] not in err:
                    contract.refusal_problem = "its error does not say: " + contract.refusal[1]
                elif left_result:
                    contract.refusal_problem = "it left a result file"
        for _ in range(runs):
            for contract in contracts:
                if contract.status:
                    continue
                expected = contract.refusal[0] if contract.refusal else 0
                sample = run_once(runner, binary, contract.options, contract.source, scratch, expected)
                if isinstance(sample, int):
                    contract.status = sample
                else:
                    contract.samples.append(sample)
                    if not contract.refusal and not contract.instructions:
                        contract.instructions, contract.script_bytes = script_size(scratch, contract.source)
                    if "-d" in contract.options and contract.debug_bytes is None:
                        contract.debug_bytes = debug_file_size(scratch, contract.source)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"compiler: {binary}  ({runs} runs per contract, medians)")
    header = (f"{'contract':<21} {'lines':>7} {'instructions':>12} {'wall ms':>9} {'cpu ms':>9} {'peak MiB':>8} "
              f"{'size x':>7} {'wall x':>6} {'mem x':>6}")
    print(header)
    print("-" * len(header))
    linear = True
    before = None
    first_of_series = {}  # series -> (size, wall) of its first size
    for contract in contracts:
        if contract.status:
            print(f"{contract.name:<21} {contract.lines:>7}   does not compile (status {contract.status})")
            if contract.series:
                linear = False
                before = None
            continue
        wall, cpu, mib = contract.median(0), contract.median(1), contract.median(2) / 1024.0
        instructions = "refused" if contract.refusal else contract.instructions
        text = (f"{contract.name:<21} {contract.lines:>7} {instructions:>12} {wall:>9.1f} {cpu:>9.1f} "
                f"{mib:>8.1f}")
        if contract.series:
            if before and before[3] == contract.series:
                grow_size = contract.size / before[0]
                grow_wall = wall / before[1]
                grow_mem = mib / before[2]
                text += f" {grow_size:>7.2f} {grow_wall:>6.2f} {grow_mem:>6.2f}"
                limit = MAX_GROWTH * grow_size
                if grow_wall > limit or grow_mem > limit:
                    linear = False
                    text += "  above linear"
            first_of_series.setdefault(contract.series, (contract.size, wall))
            before = (contract.size, wall, mib, contract.series)
        else:
            before = None
        print(text)

    print()
    print("growth: " + ("linear at every step" if linear else "ABOVE LINEAR at a step (see the table)"))
    for name, _, series_sizes, most, _ in SERIES:
        last = next((c for c in contracts if c.series == name and c.size == series_sizes[-1]), None)
        if name not in first_of_series or last is None or last.status:
            continue
        first_size, first_wall = first_of_series[name]
        grown = last.median(0) / first_wall
        ok = grown <= most
        print(f"{name}: {series_sizes[-1]} costs {grown:.1f} times {first_size} (limit {most:.0f} times): "
              + ("ok" if ok else "OVER THE LIMIT"))
        linear = linear and ok
    for name, most in FLAT_SCRIPTS:
        rows = [c for c in contracts if c.series == name and not c.status and c.script_bytes]
        if len(rows) < 2:
            continue
        grown = rows[-1].script_bytes / rows[0].script_bytes
        ok = grown <= most
        print(f"{name}: script {rows[0].script_bytes} bytes at {rows[0].size}, {rows[-1].script_bytes} at "
              f"{rows[-1].size} (limit {most:.1f} times): " + ("ok" if ok else "OVER THE LIMIT"))
        linear = linear and ok
    within = True
    p2pkh = next((c for c in contracts if c.name == "p2pkh.ct"), None)
    if p2pkh:
        p2pkh.max_ms, p2pkh.max_mib = P2PKH_MAX_MS, P2PKH_MAX_MIB
    for contract in contracts:
        if contract.max_ms is None and contract.max_mib is None:
            continue
        if contract.status:
            what = "is not refused" if contract.refusal else "does not compile"
            print(f"{contract.name}: {what} (status {contract.status}): OVER THE LIMIT")
            within = False
            continue
        if contract.refusal_problem:
            print(f"{contract.name}: refused, but {contract.refusal_problem}: WRONG")
            within = False
            continue
        wall, mib = contract.median(0), contract.median(2) / 1024.0
        ok = (contract.max_ms is None or wall < contract.max_ms) and (contract.max_mib is None or mib < contract.max_mib)
        limits = []
        if contract.max_ms is not None:
            limits.append(f"{contract.max_ms:.0f} ms")
        if contract.max_mib is not None:
            limits.append(f"{contract.max_mib:.0f} MiB")
        print(f"{contract.name}: {wall:.1f} ms, {mib:.1f} MiB (limit {', '.join(limits)}): "
              + ("ok" if ok else "OVER THE LIMIT"))
        within = within and ok
    for contract in contracts:
        if "-d" not in contract.options or contract.status or contract.refusal:
            continue
        if contract.debug_bytes is None:
            print(f"{contract.name}: no debug file written: OVER THE LIMIT")
            within = False
            continue
        most = DEBUG_MAX_BYTES.get(contract.name)
        ok = most is None or contract.debug_bytes <= most
        limit = f", limit {most} bytes" if most is not None else ""
        print(f"{contract.name}: debug file {contract.debug_bytes} bytes ({contract.debug_bytes / 1048576.0:.1f} MiB"
              f"{limit}): " + ("ok" if ok else "OVER THE LIMIT"))
        within = within and ok

    # What one KB of script costs: the peak memory of its compilation and, with -d, its debug file. Shown,
    # not checked: it tells how far the bound on the whole script keeps a compilation from the machine's
    # limits. Below 10 KB of script the process's own start-up memory would be most of it.
    print()
    print("per KB (1 000 bytes) of script, for scripts of 10 KB and more:")
    print(f"{'contract':<21} {'script KB':>10} {'peak KiB/KB':>12} {'debug KB/KB':>12}")
    for contract in contracts:
        if contract.status or contract.refusal or contract.script_bytes < 10000:
            continue
        kb = contract.script_bytes / 1000.0
        memory = contract.median(2) / kb
        debug = f"{contract.debug_bytes / 1000.0 / kb:>12.1f}" if contract.debug_bytes is not None else f"{'-':>12}"
        print(f"{contract.name:<21} {kb:>10.1f} {memory:>12.1f} {debug}")
    return 0 if linear and within else 1


if __name__ == "__main__":
    sys.exit(main())
