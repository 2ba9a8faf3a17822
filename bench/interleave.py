#!/usr/bin/env python3
"""Ratios of two benchmark sides measured in one run.

Each side is a Google Benchmark program and a filter. The sides run as
separate processes pinned to one core, alternately (A, B, A, B, ...), so that
drift of the machine lands on both. The i-th result of A is paired with the
i-th result of B; for every pair the script prints both medians with their
spread and the median of the per-round time ratios A/B with its range.

  bench/interleave.py --cpu 5 --rounds 7 \\
      --a 'build/release/bench/bench_foundation' --fa 'BM_Crc32/' \\
      --b 'build/release/bench/bench_foundation' --fb 'BM_Crc32_Zlib/'

Extra Google Benchmark flags go after "--" and reach both sides.
"""
import argparse
import json
import shlex
import statistics
import subprocess
import sys


def run_side(cmd, flt, cpu, min_time, extra, metric):
    argv = ["taskset", "-c", str(cpu)] + shlex.split(cmd)
    argv += ["--benchmark_format=json", "--benchmark_min_time=%s" % min_time]
    if flt:
        argv.append("--benchmark_filter=" + flt)
    argv += extra
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    rows = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not rows:
        sys.exit("no benchmark matched %r in %s" % (flt, cmd))
    for b in rows:
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["name"], b.get("error_message", "failed")))
    if metric in ("cpu_time", "real_time"):
        return [(b["name"], float(b[metric]), b["time_unit"]) for b in rows]
    for b in rows:
        if metric not in b:
            sys.exit("%s has no counter %r" % (b["name"], metric))
    return [(b["name"], float(b[metric]), "") for b in rows]


def spread(values):
    """Half the min-to-max range as a percentage of the median."""
    med = statistics.median(values)
    return 100.0 * (max(values) - min(values)) / 2.0 / med if med else 0.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--a", required=True, help="side A: benchmark program (with arguments)")
    ap.add_argument("--fa", default="", help="side A: --benchmark_filter")
    ap.add_argument("--b", required=True, help="side B: benchmark program (with arguments)")
    ap.add_argument("--fb", default="", help="side B: --benchmark_filter")
    ap.add_argument("--rounds", type=int, default=5, help="A/B alternations (at least 5)")
    ap.add_argument("--cpu", type=int, default=0, help="the core both sides are pinned to")
    ap.add_argument("--min-time", default="0.2", help="--benchmark_min_time of each run")
    ap.add_argument("--metric", default="cpu_time",
                    help="what is compared: cpu_time, real_time (threaded benchmarks) or a counter (p99_us)")
    ap.add_argument("--label", default="", help="printed before the table")
    ap.add_argument("extra", nargs="*", help="flags for both sides (after --)")
    args = ap.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")

    a_runs, b_runs = [], []
    for _ in range(args.rounds):
        a_runs.append(run_side(args.a, args.fa, args.cpu, args.min_time, args.extra, args.metric))
        b_runs.append(run_side(args.b, args.fb, args.cpu, args.min_time, args.extra, args.metric))
    pairs = min(len(a_runs[0]), len(b_runs[0]))
    if len(a_runs[0]) != len(b_runs[0]):
        print("note: %d results on side A, %d on side B; pairing the first %d"
              % (len(a_runs[0]), len(b_runs[0]), pairs))

    if args.label:
        print(args.label)
    print("%-28s %-28s %11s %7s %11s %7s %8s %17s"
          % ("A", "B", "A median", "+-%", "B median", "+-%", "A/B", "A/B range"))
    for i in range(pairs):
        a_times = [r[i][1] for r in a_runs]
        b_times = [r[i][1] for r in b_runs]
        ratios = [a / b for a, b in zip(a_times, b_times)]
        unit = a_runs[0][i][2]
        print("%-28s %-28s %9.2f%-2s %6.1f%% %9.2f%-2s %6.1f%% %8.3f %8.3f..%-7.3f"
              % (a_runs[0][i][0], b_runs[0][i][0], statistics.median(a_times), unit, spread(a_times),
                 statistics.median(b_times), unit, spread(b_times), statistics.median(ratios),
                 min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
