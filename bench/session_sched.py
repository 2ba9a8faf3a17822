#!/usr/bin/env python3
"""Where a paced session's orders wait: one run of a side of
bench/session_compare.py (pump0, pump1 or fix) under the kernel's scheduler
trace (perf sched record, on the monotonic clock the bench's times are
taken on), pinned to --cpus, beside --busy N spinning processes if asked.
Over the timed part of the run it prints:
- per thread of the bench process (named by the bench: host, server, the
  library's workers, or the engine's), its runs on the measured cores, CPU
  time, time off them, and its scheduling delay (from its wake to its run:
  p50, p99, max), then the other processes that ran there;
- for the orders at or above 0.8 of the p99 and for those near the median,
  the share of them during which each thread ran on those cores between the
  order's write and the callback's entry;
- the late orders by tenth of the run (a burst at the start is a placement
  of threads the machine corrects later).

  bench/session_sched.py --bin build/release/bench --cpus 6,7 --busy 6 --side pump0

Needs perf and the sched tracepoints (root, or a low enough
kernel.perf_event_paranoid). --keep DIR leaves perf.data and the bench's
per-order file there.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict

from session_compare import cpu_list, run, side_command, start_spinners, stop_spinners

LINE = re.compile(r"^\s*(\d+\.\d+)\s+\[(\d+)\]\s+(.*?)\s+(\d+\.\d+)\s+(\d+\.\d+)\s+(\d+\.\d+)\s*$")
TASK = re.compile(r"^(.*)\[(\d+)(?:/(\d+))?\]$")
BUCKET = 0.001  # seconds of the index of runs by time


def read_orders(path):
    """The bench's file: thread roles, and (write, latency) per order in s."""
    roles, orders = {}, []
    with open(path) as f:
        for line in f:
            p = line.split()
            if p[0] == "#":
                if len(p) >= 4 and p[1] == "thread":
                    roles[int(p[2])] = p[3]
            elif len(p) == 2:
                orders.append((int(p[0]) / 1e9, int(p[1]) / 1e9))
    return roles, orders


def read_runs(data, host):
    """Each run of a task on the traced cores: (start, end, cpu, who,
    wait, delay) in s; who is ('thread', tid) for a thread of the host
    thread's process, ('process', name) for any other task."""
    out = subprocess.run(["perf", "sched", "timehist", "-i", data], check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    raw, process_of = [], {}
    for line in out.splitlines():
        m = LINE.match(line)
        t = TASK.match(m.group(3)) if m else None
        if not t or m.group(3).startswith("<idle>"):
            continue
        end, length = float(m.group(1)), float(m.group(6)) / 1000.0
        tid = int(t.group(2))
        process_of[tid] = int(t.group(3) or tid)
        raw.append((end - length, end, int(m.group(2)), tid, t.group(1), float(m.group(4)) / 1000.0,
                    float(m.group(5)) / 1000.0))
    pid = process_of.get(host, host)
    return [(a, b, cpu, ("thread", tid) if process_of[tid] == pid else ("process", name), wait, delay)
            for a, b, cpu, tid, name, wait, delay in raw]


def pct(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * q))] if sorted_values else 0.0


def report(args, cores, work):
    data, lat = os.path.join(work, "perf.data"), os.path.join(work, "orders.txt")
    # perf itself runs outside the measured cores, so that its own wakes are
    # not in the figures.
    outside = sorted(set(range(os.cpu_count())) - cores)
    prefix = (["taskset", "-c", str(outside[0])] if outside else []) + [
        "perf", "sched", "record", "-q", "-k", "CLOCK_MONOTONIC", "-C", args.cpus, "-o", data, "--"]
    spinners = start_spinners(args.busy, cores)
    try:
        row = run(side_command(args.side, args.bin, args.mode, args.rate, args.msgs) + ["--latency-file=" + lat],
                  args.cpus, prefix)
    finally:
        stop_spinners(spinners)

    roles, orders = read_orders(lat)
    if not orders:
        sys.exit("%s: no orders" % lat)
    host = next(tid for tid, role in roles.items() if role.startswith("host"))
    begin, finish = orders[0][0], max(w + l for w, l in orders)
    runs = [r for r in read_runs(data, host) if r[1] > begin and r[0] < finish]

    def name(who):
        if who[0] == "process":
            return "(other) " + who[1]
        return "%s %d" % (roles.get(who[1], "thread"), who[1])

    lats = sorted(l for _, l in orders)
    p50, p99 = pct(lats, 0.5), pct(lats, 0.99)
    busy = ", %d spinning on the other cores" % args.busy if args.busy else ""
    print("%s, cores %s%s: %d orders at %d/s; p50 %.1f us, p99 %.1f us (the bench: p99 %.1f us, %.3g switches "
          "and %.1f CPU us per order)" % (args.side, args.cpus, busy, len(orders), args.rate, p50 * 1e6, p99 * 1e6,
                                          row.get("p99_us", 0), row.get("csw/msg", 0), row.get("cpu_us/msg", 0)))
    print("\n%-24s %7s %9s %11s %28s  %s" % ("thread", "runs", "cpu ms", "off-cpu ms", "sched delay p50/p99/max us",
                                            "cpu time by core"))
    per = defaultdict(list)
    for r in runs:
        per[r[3]].append(r)
    keys = sorted(per, key=lambda w: (w[0] != "thread", -sum(r[1] - r[0] for r in per[w])))
    for who in keys[:20]:
        rs = per[who]
        cpu = sum(min(r[1], finish) - max(r[0], begin) for r in rs)
        delays = sorted(r[5] for r in rs)
        # Another process's time off these cores is not known here.
        off = "%.1f" % (sum(r[4] for r in rs) * 1e3) if who[0] == "thread" else "-"
        by_core = Counter()
        for r in rs:
            by_core[r[2]] += r[1] - r[0]
        where = " ".join("%d:%.0f%%" % (c, 100.0 * t / cpu) for c, t in sorted(by_core.items()) if cpu > 0)
        print("%-24s %7d %9.1f %11s %10.1f /%7.1f /%8.1f  %s" % (name(who)[:24], len(rs), cpu * 1e3, off,
                                                               pct(delays, 0.5) * 1e6, pct(delays, 0.99) * 1e6,
                                                               delays[-1] * 1e6, where))

    # Runs by the buckets of time they cover, to find those during an order.
    index = defaultdict(list)
    for r in runs:
        for b in range(int(r[0] / BUCKET), int(r[1] / BUCKET) + 1):
            index[b].append(r)

    def ran_during(a, b):
        seen = set()
        for k in range(int(a / BUCKET), int(b / BUCKET) + 1):
            for r in index.get(k, ()):
                if r[0] < b and r[1] > a:
                    seen.add(r[3])
        return seen

    groups = {"late": [o for o in orders if o[1] >= 0.8 * p99],
              "median": [o for o in orders if 0.9 * p50 <= o[1] <= 1.1 * p50]}
    shares = {}
    for g, os_ in groups.items():
        c = Counter()
        for w, l in os_:
            c.update(ran_during(w, w + l))
        shares[g] = {who: 100.0 * n / len(os_) for who, n in c.items()} if os_ else {}
    print("\nran on cores %s during the order (from its write to the callback's entry):" % args.cpus)
    print("%-24s %22s %22s" % ("", "orders >= 0.8 p99 (%d)" % len(groups["late"]),
                               "near the median (%d)" % len(groups["median"])))
    both = sorted(set(shares["late"]) | set(shares["median"]), key=lambda w: -shares["late"].get(w, 0))
    for who in both[:16]:
        print("%-24s %21.1f%% %21.1f%%" % (name(who)[:24], shares["late"].get(who, 0), shares["median"].get(who, 0)))

    tenths = [0] * 10
    for w, _ in groups["late"]:
        tenths[min(9, int(10 * (w - begin) / (orders[-1][0] - begin or 1)))] += 1
    print("\norders >= 0.8 p99 by tenth of the run: %s" % " ".join(map(str, tenths)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build/release/bench", help="folder of bench_velta and bench_session_vs_fix")
    ap.add_argument("--cpus", default="6,7", help="the cores the run is pinned to and traced on")
    ap.add_argument("--side", default="pump0", choices=["pump0", "pump1", "fix"])
    ap.add_argument("--busy", type=int, default=0, help="processes spinning on the cores outside --cpus")
    ap.add_argument("--rate", type=int, default=10000, help="orders/s")
    ap.add_argument("--msgs", type=int, default=20000, help="orders")
    ap.add_argument("--mode", type=int, default=1, help="send mode of the velta frames")
    ap.add_argument("--keep", help="a folder for perf.data and the per-order file (else a temporary one)")
    args = ap.parse_args()
    if shutil.which("perf") is None:
        sys.exit("perf is not installed")

    cores = cpu_list(args.cpus)
    work = args.keep or tempfile.mkdtemp(prefix="session_sched_")
    os.makedirs(work, exist_ok=True)
    try:
        report(args, cores, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
