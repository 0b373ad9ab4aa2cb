#!/usr/bin/env python3
"""Figures for scripts/bench: reads what hyperfine, Google Benchmark, callgrind, the double's log
and peak_memory wrote, prints each figure and appends a row (figure, value, target, verdict) to the
summary file given with --summary.

usage: bench_report.py --summary FILE COMMAND ARGUMENTS...   (commands: see the end of the file)
"""
import json
import os
import re
import statistics
import subprocess
import sys

summary_path = None


def add_row(figure, value, target="", verdict=""):
    print(f"  => {figure}: {value}" + (f"   (target {target}: {verdict})" if target else ""))
    with open(summary_path, "a", encoding="utf-8") as out:
        out.write("\t".join([figure, value, target, verdict]) + "\n")


def verdict(met):
    return "met" if met else "MISSED"


def hyperfine_runs(paths, field="times"):
    """Command name -> every run's time in seconds (or another per-run field, such as
    exit_codes), over all the given hyperfine files."""
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as source:
            for result in json.load(source)["results"]:
                runs.setdefault(result["command"], []).extend(result.get(field, []))
    return runs


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def print_times(name, times):
    print(f"  {name:<34} median {ms(statistics.median(times)):>11}   min {ms(min(times)):>11}"
          f"   runs {len(times)}")


def side_by_side(rounds, program, floor, labels, figure, target):
    """The ratio of program's median to floor's (hyperfine command names), pooled over rounds of
    side-by-side runs, with each round's ratio so that noise shows; labels name them in print."""
    per_round = []
    for path in rounds:
        times = hyperfine_runs([path])
        per_round.append(statistics.median(times[program]) / statistics.median(times[floor]))
    pooled = hyperfine_runs(rounds)
    print_times(labels[1], pooled[floor])
    print_times(labels[0], pooled[program])
    program_median = statistics.median(pooled[program])
    floor_median = statistics.median(pooled[floor])
    ratio = program_median / floor_median
    rounds_text = ", ".join(f"{r:.3f}" for r in per_round)
    print(f"  ratio of medians {ratio:.3f}, of minimums "
          f"{min(pooled[program]) / min(pooled[floor]):.3f}, per round {rounds_text}")
    # A run that did not end with 0 is kept (seen once under Wine: a process killed by a signal
    # at its end while its worker was deleting): its time still counts, and how many there were
    # is said.
    failed = sum(code != 0 for codes in hyperfine_runs(rounds, "exit_codes").values()
                 for code in codes)
    if failed:
        print(f"  runs that did not end with exit status 0: {failed}")
    add_row(figure, f"{ratio:.3f}x ({ms(program_median)} / {ms(floor_median)}; rounds "
            f"{rounds_text}{f'; {failed} runs not ending with 0' if failed else ''})",
            f"<= {target}x", verdict(ratio <= target))


def purge(path, rmdir_path):
    times = hyperfine_runs([path, rmdir_path])
    worker = times["moved, worker (Wine)"]
    in_place = times["in place (Wine)"]
    rmdir = times["cmd /c rmdir /s /q (Wine)"]
    native = times["rm -rf (native)"]
    for name, values in (("moved, worker (Wine)", worker), ("in place (Wine)", in_place),
                         ("cmd /c rmdir /s /q (Wine)", rmdir), ("rm -rf (native)", native)):
        print_times(name, values)
    ratio = statistics.median(worker) / statistics.median(in_place)
    add_row("purge: moved and deleted by the worker / in place (median)",
            f"{ratio:.3f}x ({ms(statistics.median(worker))} / "
            f"{ms(statistics.median(in_place))})", "<= 1.2x", verdict(ratio <= 1.2))
    ratio = statistics.median(in_place) / statistics.median(rmdir)
    add_row("purge in place / rmdir /s /q (median)", f"{ratio:.3f}x "
            f"({ms(statistics.median(in_place))} / {ms(statistics.median(rmdir))})", "<= 1x",
            verdict(ratio <= 1.0))
    add_row("purge in place / native rm -rf (median)",
            f"{statistics.median(in_place) / statistics.median(native):.1f}x "
            f"(rm -rf {ms(statistics.median(native))})")


def worker_time(purge_folder, runs, prepare, command):
    """Starts the program (whose double keeps the window open) after prepare, and measures the
    time until the program's Purge, once it holds the moved caches, is empty again; then kills
    the program."""
    import signal
    import time
    times = []
    for _ in range(int(runs)):
        subprocess.run(prepare, shell=True, check=True)
        start = time.monotonic()
        process = subprocess.Popen(command)
        seen = False
        elapsed = None
        while process.poll() is None and time.monotonic() - start < 600:
            try:
                entries = os.listdir(purge_folder)
            except OSError:
                entries = None
            if entries:
                seen = True
            elif seen and entries == []:
                elapsed = time.monotonic() - start
                break
            time.sleep(0.005)
        process.send_signal(signal.SIGKILL)
        process.wait()
        if elapsed is None:
            raise SystemExit("the worker did not empty Purge while the program ran")
        print(f"  run: Purge empty {elapsed:.2f} s after the start")
        times.append(elapsed)
    add_row("start until the worker has deleted 20,000 files (median)",
            f"{statistics.median(times):.2f} s ({', '.join(f'{t:.2f}' for t in times)})")


def bridge(path):
    with open(path, encoding="utf-8") as source:
        runs = [b for b in json.load(source)["benchmarks"] if b.get("aggregate_name") == "median"]
    print(f"  {'case':<22} {'ns per call':>14} {'MB/s':>9} {'ns per byte':>12}")
    families = {}
    for run in runs:
        name = run["run_name"]
        per_call = run["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[run["time_unit"]]
        per_byte = run["per_byte"] * 1e9
        print(f"  {name:<22} {per_call:>14,.0f} {run['bytes_per_second'] / 1e6:>9,.0f}"
              f" {per_byte:>12.3f}")
        families.setdefault(name.split("/")[0], []).append((name, per_call, per_byte))
    for family, members in families.items():
        if len(members) < 2:
            continue
        per_byte = [m[2] for m in members]
        spread = max(per_byte) / min(per_byte)
        print(f"  {family}: time per byte over sizes 1x..8x: "
              f"{', '.join(f'{p:.3f}' for p in per_byte)} ns (max/min {spread:.2f})")
        add_row(f"bridge {family}: ns per byte, 1x..8x", f"max/min {spread:.2f}",
                "roughly constant (< 1.5)", verdict(spread < 1.5))
    by_name = {m[0]: m for members in families.values() for m in members}
    typical = by_name["typicalCall"]
    add_row("bridge typical 92-byte call", f"{typical[1]:,.0f} ns "
            f"({92 / typical[1] * 1e3:,.0f} MB/s)")
    for name, label in (("largeParams/1024", "1 MB params"), ("deepNesting/100", "100,000 deep")):
        if name in by_name:
            member = by_name[name]
            add_row(f"bridge {label}",
                    f"{member[1] / 1e6:.2f} ms ({1 / member[2] * 1e3:,.0f} MB/s)")


def callgrind_total(path):
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"no instruction total in {path}")


def callgrind(first_calls, first, second_calls, second):
    low, high = callgrind_total(first), callgrind_total(second)
    per_call = (high - low) / (int(second_calls) - int(first_calls))
    print(f"  {first_calls} calls: {low:,} instructions; {second_calls} calls: {high:,}")
    add_row("bridge instructions per typical call (callgrind)", f"{per_call:,.0f}", "<= 3,000",
            verdict(per_call <= 3000))


def throughput(path, messages):
    times = hyperfine_runs([path])
    close, calls = times["close at once"], times["100,000 calls"]
    print_times("close at once", close)
    print_times(f"{int(messages):,} calls", calls)
    seconds = statistics.median(calls) - statistics.median(close)
    add_row("page messages per second, echo + reply (Wine)", f"{int(messages) / seconds:,.0f}")


def write_numbered_calls(path, count):
    with open(path, "w", encoding="utf-8") as out:
        for number in range(1, int(count) + 1):
            out.write(f'message {{"id":{number},"method":"m","params":[]}}\n')
        out.write("close\n")


def check_replies(log_path, count):
    """Every message echoed and its call answered once, in order, before the next message."""
    event = re.compile(r'^event WebMessageReceived text=(".*")$')
    echo = re.compile(r'^WebView\.PostWebMessageAsString webMessageAsString=(".*") during=')
    reply = re.compile(
        r'^WebView\.ExecuteScript javaScript="window\._rpc\[(\d+)\]\.resolve\(null\);')
    messages = echoed = answered = 0
    current = None  # the text of the message being handled
    problems = []
    with open(log_path, encoding="utf-8") as log:
        for line in log:
            line = line.rstrip("\n")
            if found := event.match(line):
                if messages > answered:
                    problems.append(f"message {messages + 1} arrived before reply {messages}")
                messages += 1
                current = found.group(1)
            elif found := echo.match(line):
                if found.group(1) == current:
                    echoed += 1
                else:
                    problems.append(f"echo of message {messages} differs from the message")
            elif found := reply.match(line):
                answered += 1
                if int(found.group(1)) != answered:
                    problems.append(f"reply {found.group(1)} where {answered} was due")
    for problem in problems[:5]:
        print("  " + problem)
    ok = messages == echoed == answered == int(count) and not problems
    add_row("calls echoed and answered in order (log)",
            f"{messages:,} messages, {echoed:,} echoes, {answered:,} replies", "all, in order",
            verdict(ok))


def size(path, imports_text):
    image = os.path.getsize(path)
    dlls = sorted(set(re.findall(r"DLL Name: (\S+)", imports_text)))
    system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "user32.dll",
              "gdi32.dll", "shell32.dll", "oleaut32.dll", "comctl32.dll", "ntdll.dll"}
    foreign = [dll for dll in dlls if dll.lower() not in system]
    print(f"  imports: {', '.join(dlls)}")
    add_row("LarkonHelper.exe size", f"{image:,} bytes ({image / 1024:.1f} KiB)",
            "<= 400,000 bytes", verdict(image <= 400 * 1000))
    add_row("imports only Windows DLLs", "yes" if not foreign else "no: " + ", ".join(foreign),
            "yes", verdict(not foreign))


def read_counters(path):
    values = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            key, _, value = line.strip().partition("=")
            if value:
                values[key] = int(value)
    return values


def memory(floor_paths, close_paths, calls_paths, client_paths, linux_close, linux_calls):
    """Peaks of PeakPagefileUsage (see peak_memory.cpp). With 100,000 calls the double's own
    client (the same flow without the program's code) is the reference: the double keeps the
    scenario's expanded events, which the program is not to be charged for."""
    def median_of(paths, key="peak_pagefile_usage"):
        return statistics.median(read_counters(p)[key] for p in paths)

    mib = 1024 * 1024
    floor, close = median_of(floor_paths), median_of(close_paths)
    calls, client = median_of(calls_paths), median_of(client_paths)
    print("  peak private memory (PeakPagefileUsage sampled every ms; medians):")
    print(f"    close at once:  minimal_window.exe {floor / mib:.2f} MiB, LarkonHelper.exe "
          f"{close / mib:.2f} MiB ({len(close_paths)} runs)")
    print(f"    100,000 calls:  double's own client {client / mib:.2f} MiB, LarkonHelper.exe "
          f"{calls / mib:.2f} MiB ({len(calls_paths)} runs)")
    print(f"    peak working set: minimal {median_of(floor_paths, 'peak_working_set') / mib:.1f} "
          f"MiB, LarkonHelper {median_of(close_paths, 'peak_working_set') / mib:.1f} MiB")
    for label, path in (("close at once", linux_close), ("100,000 calls", linux_calls)):
        with open(path, encoding="utf-8") as source:
            print(f"    Linux view, {label}: {source.read().strip()}")
    add_row("peak private memory, start-up (Wine)", f"{close / 1e6:.2f} MB "
            f"(minimal window {floor / 1e6:.2f} MB)", "<= 8 MB", verdict(close <= 8e6))
    add_row("peak private memory, 100,000 calls (Wine)", f"{calls / 1e6:.2f} MB "
            f"(double's own client {client / 1e6:.2f} MB)")


def linux_memory(command):
    """Runs the command and samples /proc/<pid>/status every 5 ms (the pid stays that of the
    Windows process: Wine's loader execs into it)."""
    import time
    process = subprocess.Popen(command)
    samples = []
    start = time.monotonic()
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status", encoding="utf-8") as status:
                fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", status.read(), re.M))
            samples.append((time.monotonic() - start, int(fields["RssAnon"]), int(fields["VmHWM"])))
        except (OSError, KeyError):
            pass
        time.sleep(0.005)
    if not samples:
        print("no samples")
        return process.returncode
    end = samples[-1][0]
    quartiles = [max((s for s in samples if s[0] <= end * q), key=lambda s: s[0])[1] / 1024
                 for q in (0.25, 0.5, 0.75, 1.0)]
    print(f"RssAnon peak {max(s[1] for s in samples) / 1024:.2f} MiB, at 25/50/75/100% of the "
          f"run {' / '.join(f'{q:.2f}' for q in quartiles)} MiB; VmHWM (shared pages too) "
          f"{max(s[2] for s in samples) / 1024:.1f} MiB")
    return process.returncode


def engine(path):
    """The engine stand-in's figures (tests/engine/bench.mjs): start-up marks, the round trip of
    1,000 remote calls made one after another, the program's peak memory with the engine against
    the same program with the test double (medians)."""
    with open(path, encoding="utf-8") as source:
        results = json.load(source)
    for key, label in (("controller", "controller ready"), ("navigation", "first navigation completed"),
                       ("frame", "first frame painted")):
        times = [entry[key] for entry in results["startup"]]
        add_row(f"engine: start-up to {label} (median)",
                f"{statistics.median(times):,.0f} ms ({min(times):,}-{max(times):,} ms, {len(times)} runs)")
    trips = sorted(results["roundTripsMs"])
    p99 = trips[min(len(trips) - 1, int(round(0.99 * len(trips))) - 1)]
    add_row("engine: remote-call round trip, 1,000 calls", f"median {statistics.median(trips):.2f} ms, "
            f"p99 {p99:.2f} ms (max {trips[-1]:.2f} ms)")
    with_engine = statistics.median(entry["peak_pagefile_usage"] for entry in results["memory"]["engine"])
    with_double = statistics.median(entry["peak_pagefile_usage"] for entry in results["memory"]["double"])
    ratio = with_engine / with_double
    add_row("engine: peak private memory / with the double", f"{ratio:.3f}x ({with_engine / 1e6:.2f} / "
            f"{with_double / 1e6:.2f} MB)", "<= 1.1x", verdict(ratio <= 1.1))


def print_summary(path):
    with open(path, encoding="utf-8") as source:
        rows = [line.rstrip("\n").split("\t") for line in source if line.strip()]
    width = max(len(r[0]) for r in rows)
    print(f"{'figure':<{width}}  {'value':<44} {'target':<24} verdict")
    for figure, value, target, met in rows:
        print(f"{figure:<{width}}  {value:<44} {target:<24} {met}")


def main():
    global summary_path
    arguments = sys.argv[1:]
    if len(arguments) < 3 or arguments[0] != "--summary":
        raise SystemExit(__doc__)
    summary_path, command, rest = arguments[1], arguments[2], arguments[3:]
    if command == "startup":
        side_by_side(rest, "LarkonHelper", "minimal_window",
                     ("LarkonHelper.exe (double, close)", "minimal_window.exe"),
                     "start-up / minimal window (median)", 1.05)
    elif command == "startup-tree":
        side_by_side(rest, "cache tree", "no cache",
                     ("LarkonHelper.exe, 20,000-file cache", "LarkonHelper.exe, no cache"),
                     "start-up, 20,000-file cache / no cache (median)", 1.1)
    elif command == "purge":
        purge(*rest)
    elif command == "worker-time":
        worker_time(rest[0], rest[1], rest[2], rest[3:])
    elif command == "bridge":
        bridge(*rest)
    elif command == "callgrind":
        callgrind(*rest)
    elif command == "throughput":
        throughput(*rest)
    elif command == "write-calls":
        write_numbered_calls(*rest)
    elif command == "check-replies":
        check_replies(*rest)
    elif command == "size":
        size(rest[0], sys.stdin.read())
    elif command == "memory":
        groups = [[]]
        for argument in rest:
            if argument == "--":
                groups.append([])
            else:
                groups[-1].append(argument)
        floor, close, calls, client, linux = groups
        memory(floor, close, calls, client, *linux)
    elif command == "linux-memory":
        sys.exit(linux_memory(rest))
    elif command == "engine":
        engine(*rest)
    elif command == "summary":
        print_summary(summary_path)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
