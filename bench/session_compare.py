#!/usr/bin/env python3
"""Whole sessions side by side: bench_velta (pump 0 and pump 1) against
bench_session_vs_fix, flat out and paced, every run a process of its own,
all pinned to the same cores and alternated within each round (the order
rotates from round to round), so that drift of the machine lands on every
side. Prints, per case and side, the median and spread of each figure, and
the median of the per-round ratios against the engine: of orders/s flat out,
of the p99 paced. The sides
raw and handoff (not run unless named) are bench_velta's plain-TCP readers of
the same frames, alone and handing each frame to a second thread: the floor
under the library's two receiving threads on this machine. --busy N keeps N
processes spinning, each pinned to one of the cores outside --cpus, for the
whole run (every side runs under them): a machine doing other work.

  bench/session_compare.py --bin build/release/bench --cpus 2,3 --rounds 5
  bench/session_compare.py --bin build/release/bench --cpus 6,7 --busy 6 \\
      --sides pump0,pump1,fix,raw,handoff

A velta run that reports an error (OnError) or fails stops the script.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys

from interleave import spread

FIGURES = ["msgs/s", "p50_us", "p99_us", "done_p99_us", "cpu_us/msg", "csw/msg", "steal_ms"]


def cpu_list(cpus):
    """The cores of a taskset list such as 6,7 or 2-3."""
    out = set()
    for part in cpus.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def steal_ms(cores):
    """Time the hypervisor ran something else while these cores had work,
    so far: on a virtual machine a core taken stalls the thread it was
    running. Taken around the whole process, set-up and logout included."""
    total = 0
    with open("/proc/stat") as f:
        for line in f:
            name = line.split(" ", 1)[0]
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cores:
                fields = line.split()
                total += int(fields[8]) if len(fields) > 8 else 0
    return total * 1000.0 / os.sysconf("SC_CLK_TCK")


def start_spinners(count, measured):
    """count processes spinning, each pinned to a core outside the measured
    ones, in turn; they run until stopped."""
    others = sorted(set(range(os.cpu_count())) - measured)
    if count > 0 and not others:
        sys.exit("--busy: no core outside --cpus")
    return [subprocess.Popen(["taskset", "-c", str(others[i % len(others)]), sys.executable, "-c", "while True: pass"])
            for i in range(count)]


def stop_spinners(spinners):
    for p in spinners:
        p.kill()
    for p in spinners:
        p.wait()


SIDES = ["pump0", "pump1", "fix", "raw", "handoff"]


def side_command(side, bin_dir, mode, rate, msgs):
    """The command line of one run of a side."""
    velta = [os.path.join(bin_dir, "bench_velta"), "--mode=%d" % mode, "--rate=%d" % rate, "--msgs=%d" % msgs]
    return {
        "pump0": velta + ["--pump=0", "--benchmark_filter=BM_VeltaSession"],
        "pump1": velta + ["--pump=1", "--benchmark_filter=BM_VeltaSession"],
        "fix": [os.path.join(bin_dir, "bench_session_vs_fix"), "--rate=%d" % rate, "--msgs=%d" % msgs],
        "raw": velta + ["--benchmark_filter=^BM_RawTcp/"],
        "handoff": velta + ["--benchmark_filter=^BM_RawTcpHandoff/"],
    }[side]


def run(argv, cpus, prefix=()):
    """One run pinned to cpus (under the command prefix, if any); its
    benchmark row, with steal_ms."""
    cmd = list(prefix) + ["taskset", "-c", cpus] + argv + ["--benchmark_format=json"]
    stolen = steal_ms(cpu_list(cpus))
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s: exit %d\n%s" % (" ".join(map(shlex.quote, cmd)), done.returncode, done.stderr[-2000:]))
    out = done.stdout
    reports = [l for l in done.stderr.splitlines() if l.startswith("OnError")]
    rows = [b for b in json.loads(out)["benchmarks"] if b["name"].startswith("BM_")]
    if len(rows) != 1:
        sys.exit("%s: %d results" % (" ".join(map(shlex.quote, cmd)), len(rows)))
    row = rows[0]
    row["steal_ms"] = steal_ms(cpu_list(cpus)) - stolen
    if row.get("error_occurred"):
        sys.exit("%s: %s" % (row["name"], row.get("error_message", "failed")))
    if row.get("errors", 0) != 0:
        sys.exit("%s: %d errors reported to the host, the first %d\n%s"
                 % (row["name"], row["errors"], row.get("first_error", 0), "\n".join(reports)))
    return row


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bench", help="folder of bench_velta and bench_session_vs_fix")
    ap.add_argument("--cpus", default="2,3", help="the cores every run is pinned to (taskset -c)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds (at least 5)")
    ap.add_argument("--flat-msgs", type=int, default=50000, help="orders of a flat-out run")
    ap.add_argument("--paced-msgs", type=int, default=20000, help="orders of a paced run")
    ap.add_argument("--rate", type=int, default=10000, help="orders/s of a paced run")
    ap.add_argument("--mode", type=int, default=1, help="send mode of the velta frames")
    ap.add_argument("--sides", default="pump0,pump1,fix", help="which sides run (also raw, handoff)")
    ap.add_argument("--busy", type=int, default=0, help="processes spinning on the cores outside --cpus")
    args = ap.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")

    names = [s for s in args.sides.split(",") if s in SIDES]
    cases = [("flat", 0, args.flat_msgs), ("paced", args.rate, args.paced_msgs)]
    results = {(c[0], s): [] for c in cases for s in names}
    spinners = start_spinners(args.busy, cpu_list(args.cpus))
    try:
        for k in range(args.rounds):
            order = names[k % len(names):] + names[:k % len(names)]
            for case, rate, msgs in cases:
                for s in order:
                    results[(case, s)].append(run(side_command(s, args.bin, args.mode, rate, msgs), args.cpus))
            print("round %d of %d done" % (k + 1, args.rounds), file=sys.stderr)
        load = open("/proc/loadavg").read().split()[0]
    finally:
        stop_spinners(spinners)

    busy = ", %d spinning on the other cores" % args.busy if args.busy else ", other cores not loaded by the script"
    print("%d rounds, cores %s%s, load %s" % (args.rounds, args.cpus, busy, load))
    # Flat out the orders/s are compared, paced the p99: each against the
    # engine's run of the same round, which met the same state of the machine.
    against = {"flat": "msgs/s", "paced": "p99_us"}
    print("%-6s %-6s" % ("case", "side") + "".join("%19s" % f for f in FIGURES) + "  vs fix (flat msgs/s, paced p99)")
    for case, _, _ in cases:
        for s in names:
            rows = results[(case, s)]
            line = "%-6s %-6s" % (case, s)
            for f in FIGURES:
                v = [r[f] for r in rows if f in r]
                line += "%19s" % ("%.4g +-%.0f%%" % (statistics.median(v), spread(v)) if v else "-")
            f = against[case]
            if "fix" in names and s != "fix":
                ratios = [a[f] / b[f] for a, b in zip(rows, results[(case, "fix")]) if b.get(f)]
                if ratios:
                    line += "  %s" % ("%.3g (%.3g..%.3g)" % (statistics.median(ratios), min(ratios), max(ratios)))
            print(line)


if __name__ == "__main__":
    main()
