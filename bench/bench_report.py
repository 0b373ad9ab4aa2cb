#!/usr/bin/env python3
"""Figures for scripts/bench: reads what hyperfine, Google Benchmark, callgrind, the double's log,
peak_memory and the engine bench wrote, prints each figure, and keeps its values in figures.json in
the results folder given with --results. The summary (the last command) makes of them the one table
of figures whose rows are README.md's Benchmarks table and docs/benchmarks.md's main table (figure,
result, target: copied from its output, never retyped; also summary.md and summary.tsv with each
verdict), then a table of what each was measured from, for docs/benchmarks.md.

usage: bench_report.py --results FOLDER COMMAND ARGUMENTS...   (commands: see the end of the file)
       bench_report.py check-tables FILE...   (each file's table of figures has the summary's rows)
"""
import json
import os
import re
import statistics
import subprocess
import sys

results_folder = None


def store(key, **values):
    """Keeps a measurement's values for the summary (figures.json, one object per key)."""
    path = os.path.join(results_folder, "figures.json")
    figures = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as source:
            figures = json.load(source)
    figures[key] = values
    with open(path, "w", encoding="utf-8") as out:
        json.dump(figures, out, indent=1)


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


def side_by_side(key, rounds, program, floor, labels):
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
    store(key, ratio=ratio, program_ms=program_median * 1000, floor_ms=floor_median * 1000,
          minimums=min(pooled[program]) / min(pooled[floor]), rounds=per_round, failed=failed)


def purge(path, rmdir_path):
    times = hyperfine_runs([path, rmdir_path])
    worker = times["moved, worker (Wine)"]
    in_place = times["in place (Wine)"]
    rmdir = times["cmd /c rmdir /s /q (Wine)"]
    native = times["rm -rf (native)"]
    for name, values in (("moved, worker (Wine)", worker), ("in place (Wine)", in_place),
                         ("cmd /c rmdir /s /q (Wine)", rmdir), ("rm -rf (native)", native)):
        print_times(name, values)
    store("purge", worker_s=statistics.median(worker), in_place_s=statistics.median(in_place),
          rmdir_s=statistics.median(rmdir), native_s=statistics.median(native), rmdir_runs=len(rmdir),
          runs=len(worker))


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
    store("worker", times_s=times)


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
    spreads = {}
    for family, members in families.items():
        if len(members) < 2:
            continue
        per_byte = [m[2] for m in members]
        spread = max(per_byte) / min(per_byte)
        print(f"  {family}: time per byte over sizes 1x..8x: "
              f"{', '.join(f'{p:.3f}' for p in per_byte)} ns (max/min {spread:.2f})")
        spreads[family] = spread
    by_name = {m[0]: m for members in families.values() for m in members}
    store("bridge", spreads=spreads, typical_ns=by_name["typicalCall"][1],
          params_ms=by_name["largeParams/1024"][1] / 1e6, params_ns_per_byte=by_name["largeParams/1024"][2],
          nesting_ms=by_name["deepNesting/100"][1] / 1e6, nesting_ns_per_byte=by_name["deepNesting/100"][2])


def callgrind_total(path):
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"no instruction total in {path}")


def callgrind(first_calls, first, second_calls, second):
    low, high = callgrind_total(first), callgrind_total(second)
    per_call = (high - low) / (int(second_calls) - int(first_calls))
    print(f"  {first_calls} calls: {low:,} instructions; {second_calls} calls: {high:,}  => {per_call:,.0f} per call")
    store("callgrind", per_call=per_call)


def throughput(path, messages):
    times = hyperfine_runs([path])
    close, calls = times["close at once"], times["100,000 calls"]
    print_times("close at once", close)
    print_times(f"{int(messages):,} calls", calls)
    seconds = statistics.median(calls) - statistics.median(close)
    print(f"  => {int(messages) / seconds:,.0f} messages per second")
    store("throughput", per_second=int(messages) / seconds)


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
    print(f"  {messages:,} messages, {echoed:,} echoes, {answered:,} replies, in order: {ok}")
    store("replies", messages=messages, echoed=echoed, answered=answered, in_order=ok)


def size(path, imports_text):
    image = os.path.getsize(path)
    dlls = sorted(set(re.findall(r"DLL Name: (\S+)", imports_text)))
    system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "user32.dll",
              "gdi32.dll", "shell32.dll", "oleaut32.dll", "comctl32.dll", "ntdll.dll"}
    foreign = [dll for dll in dlls if dll.lower() not in system]
    print(f"  {image:,} bytes; imports: {', '.join(dlls)}")
    store("size", bytes=image, imports=dlls, foreign=foreign)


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
    linux = {}
    for label, path in (("close", linux_close), ("calls", linux_calls)):
        with open(path, encoding="utf-8") as source:
            linux[label] = source.read().strip()
        print(f"    Linux view, {label}: {linux[label]}")
    store("memory", close=close, floor=floor, calls=calls, client=client, runs=len(close_paths),
          linux_close=linux["close"])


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
    """The engine stand-in's figures (tests/engine/bench.mjs): start-up marks, the recoveries, the
    round trips through the program and the stand-in's bare echo, the memory after restarts, and
    the program's peak memory with the engine against the same program with the test double."""
    with open(path, encoding="utf-8") as source:
        results = json.load(source)
    startup = {key: [entry[key] for entry in results["startup"]]
               for key in ("controller", "navigation", "frame", "panelFrame")}
    recovery = {key: [entry[key] for entry in results["recovery"]] for key in ("reload", "renderer", "browser")}
    for key, times in {**startup, **recovery}.items():
        print(f"  {key:<11} median {statistics.median(times):>6,.0f} ms   runs {', '.join(map(str, times))}")
    trips = {}
    for key in ("program", "bare"):
        calls = sorted(results["roundTripsMs"][key])
        trips[key] = {"batch_median": statistics.median(results["batchesMs"][key]),
                      "call_median": statistics.median(calls),
                      "p99": calls[min(len(calls) - 1, int(round(0.99 * len(calls))) - 1)],
                      "max": calls[-1], "calls": len(calls)}
        print(f"  round trip, {key}: {trips[key]}")
    restarts = results.get("restarts")
    if restarts:
        print(f"  restarts: none {restarts['none']}; after {json.dumps(restarts['after'])}")
    memory = {key: statistics.median(entry["peak_pagefile_usage"] for entry in results["memory"][key])
              for key in ("engine", "double")}
    store("engine", startup=startup, recovery=recovery, trips=trips, restarts=restarts, memory=memory,
          memory_runs=len(results["memory"]["engine"]))


def load(when):
    """The machine's load averages (1, 5, 15 minutes) and how many processors it has: these machines
    are shared."""
    with open("/proc/loadavg", encoding="utf-8") as source:
        averages = [float(value) for value in source.read().split()[:3]]
    print(f"  load averages {averages} on {os.cpu_count()} processors")
    store(f"load_{when}", averages=averages, processors=os.cpu_count())


def times(ratio, digits=2):
    return f"{ratio:.{digits}f}×"


def seconds(milliseconds):
    return f"{milliseconds / 1000:.2f} s"


# The table of figures: README.md's Benchmarks table and docs/benchmarks.md's main table are copies
# of what the summary prints from these rows (a host test checks that their figure names are these).
# Each row: the figure, its target, and what makes its result and verdict (met: True, False, or None
# where there is no target) from the stored values.
def startup_row(figures):
    ratio = figures["startup"]["ratio"]
    return f"**{times(ratio)}**", ratio <= 1.05


def startup_tree_row(figures):
    ratio = figures["startup_tree"]["ratio"]
    return f"**{times(ratio)}**", ratio <= 1.1


def purge_row(figures):
    ratio = figures["purge"]["worker_s"] / figures["purge"]["in_place_s"]
    return f"**{times(ratio)}**", ratio <= 1.2


def rmdir_row(figures):
    ratio = figures["purge"]["in_place_s"] / figures["purge"]["rmdir_s"]
    return f"**{times(ratio)}**", ratio <= 1


def instructions_row(figures):
    per_call = figures["callgrind"]["per_call"]
    return f"**{per_call:,.0f}**", per_call <= 3000


def per_byte_row(figures):
    spreads = figures["bridge"]["spreads"]
    return (f"params {spreads['largeParams']:.2f}, nesting {spreads['deepNesting']:.2f}",
            max(spreads.values()) <= 1.5)


def throughput_row(figures):
    replies = figures["replies"]
    answered = "all answered in order" if replies["in_order"] else "NOT all answered in order"
    return f"{figures['throughput']['per_second']:,.0f} per second, {answered}", replies["in_order"]


def size_row(figures):
    size = figures["size"]
    dlls = "Windows DLLs only" if not size["foreign"] else "also " + ", ".join(size["foreign"])
    return f"**{size['bytes']:,} bytes**, {dlls}", size["bytes"] <= 400 * 1000 and not size["foreign"]


def memory_row(figures):
    close = figures["memory"]["close"]
    return f"**{close / 1e6:.2f} MB**", close <= 8e6


def engine_startup_row(figures):
    return f"median **{seconds(statistics.median(figures['engine']['startup']['frame']))}**", None


def round_trip_row(figures):
    trips = figures["engine"]["trips"]
    program, bare = trips["program"]["batch_median"], trips["bare"]["batch_median"]
    return f"**{times(program / bare)}** ({program:.2f} / {bare:.2f} ms)", program / bare <= 1.2


def engine_memory_row(figures):
    memory = figures["engine"]["memory"]
    ratio = memory["engine"] / memory["double"]
    return f"**{times(ratio, 3)}**", ratio <= 1.1


def browser_recovery_row(figures):
    engine = figures["engine"]
    recovery, cold = statistics.median(engine["recovery"]["browser"]), statistics.median(engine["startup"]["panelFrame"])
    return f"**{times(recovery / cold)}** ({seconds(recovery)} / {seconds(cold)})", recovery / cold <= 1.2


def renderer_recovery_row(figures):
    recovery = figures["engine"]["recovery"]
    killed, reload = statistics.median(recovery["renderer"]), statistics.median(recovery["reload"])
    return f"**{times(killed / reload)}** ({killed:.0f} / {reload:.0f} ms)", killed / reload <= 1.5


def restarts_memory_row(figures):
    restarts = figures["engine"]["restarts"]
    if not restarts:
        return "not measured", False
    after, none = restarts["after"][-1]["peak"], restarts["none"]["peak"]
    count = "" if len(restarts["after"]) == 10 else f"; {len(restarts['after'])} restarts"
    return f"**{times(after / none, 3)}** ({after / 1e6:.2f} / {none / 1e6:.2f} MB{count})", after / none <= 1.1


rows = [
    ("start-up / a minimal window", "≤ 1.05×", startup_row),
    ("start-up with a 20,000-file cache / with none", "≤ 1.1×", startup_tree_row),
    ("cache purge: moved and deleted by the worker / deleted in place", "≤ 1.2×", purge_row),
    ("cache purge in place / Wine's `rmdir /s /q`", "≤ 1×", rmdir_row),
    ("bridge: instructions per typical call with its reply", "≤ 3,000", instructions_row),
    ("bridge: time per byte, largest / smallest of 1×–8× size", "≤ 1.5 (linear)", per_byte_row),
    ("page messages through the program under Wine", "all answered", throughput_row),
    ("`LarkonHelper.exe` size", "≤ 400 KB, Windows DLLs only", size_row),
    ("peak private memory under Wine, start-up", "≤ 8 MB", memory_row),
    ("engine stand-in: start-up to the first frame painted", "—", engine_startup_row),
    ("engine stand-in: remote-call round trip through the program / the stand-in's bare echo", "≤ 1.2×",
     round_trip_row),
    ("engine stand-in: peak private memory / with the double", "≤ 1.1×", engine_memory_row),
    ("engine stand-in: recovery from a killed browser / a cold start, to the panel's first frame", "≤ 1.2×",
     browser_recovery_row),
    ("engine stand-in: recovery from a killed renderer / a plain `Reload`, to the panel's first frame", "≤ 1.5×",
     renderer_recovery_row),
    ("engine stand-in: peak private memory after ten browser restarts / after none", "≤ 1.1×",
     restarts_memory_row),
]


def spread(values, unit=" ms", scale=1):
    digits = 0 if scale == 1 else 2
    return f"{min(values) / scale:,.{digits}f}–{max(values) / scale:,.{digits}f}{unit}"


# What each figure was measured from in this run, for docs/benchmarks.md.
def details(figures):
    startup, tree = figures["startup"], figures["startup_tree"]
    purge, bridge, memory, engine = figures["purge"], figures["bridge"], figures["memory"], figures["engine"]
    rounds = lambda values: ", ".join(f"{value:.3f}" for value in values)  # noqa: E731
    failed = lambda entry: f"; {entry['failed']} runs not ending with 0" if entry["failed"] else ""  # noqa: E731
    found = [
        ("start-up, `LarkonHelper.exe` (double closes the window after `Navigate`) / minimal window",
         f"{times(startup['ratio'], 3)} medians ({startup['program_ms']:.1f} / {startup['floor_ms']:.1f} ms), "
         f"{times(startup['minimums'], 2)} minimums; rounds {rounds(startup['rounds'])}{failed(startup)}"),
        ("start-up with 20,000 files in 2,000 folders under `EBWebView\\Default\\Cache` / with no cache",
         f"{times(tree['ratio'], 3)} medians ({tree['program_ms']:.1f} / {tree['floor_ms']:.1f} ms), "
         f"{times(tree['minimums'], 2)} minimums; rounds {rounds(tree['rounds'])}{failed(tree)}"),
        ("start until the running program's worker has deleted that tree",
         f"{statistics.median(figures['worker']['times_s']):.2f} s (runs "
         f"{', '.join(f'{t:.2f}' for t in figures['worker']['times_s'])})"),
        ("cache purge of that tree: moved and deleted by the worker / deleted in place",
         f"{times(purge['worker_s'] / purge['in_place_s'])} ({purge['worker_s']:.1f} / {purge['in_place_s']:.1f} s, "
         f"medians of {purge['runs']})"),
        ("cache purge in place / `cmd /c rmdir /s /q` under Wine / native `rm -rf`",
         f"{times(purge['in_place_s'] / purge['rmdir_s'])} ({purge['in_place_s']:.1f} / {purge['rmdir_s']:.0f} s, "
         f"{purge['rmdir_runs']} run); {times(purge['in_place_s'] / purge['native_s'], 1)} "
         f"(rm -rf {purge['native_s']:.1f} s)"),
        ("bridge: instructions per typical 92-byte call (read + reply script), callgrind",
         f"{figures['callgrind']['per_call']:,.0f}"),
        ("bridge: typical call / 1 MB params / 100,000-deep nesting (Google Benchmark, medians of 5)",
         f"{bridge['typical_ns']:,.0f} ns / {bridge['params_ms']:.2f} ms ({1 / bridge['params_ns_per_byte']:.2f} "
         f"GB/s) / {bridge['nesting_ms']:.2f} ms ({1e3 / bridge['nesting_ns_per_byte']:,.0f} MB/s)"),
        ("bridge: time per byte at 1×, 2×, 4×, 8× size, max/min",
         f"params {bridge['spreads']['largeParams']:.2f}, nesting {bridge['spreads']['deepNesting']:.2f}"),
        ("page messages through the program under Wine, echo + reply",
         f"{figures['throughput']['per_second']:,.0f} per second; {figures['replies']['messages']:,} messages, "
         f"{figures['replies']['echoed']:,} echoed, {figures['replies']['answered']:,} answered"
         f"{', in order' if figures['replies']['in_order'] else ', NOT in order'}"),
        ("`LarkonHelper.exe` size, imports",
         f"{figures['size']['bytes']:,} bytes; {', '.join(figures['size']['imports'])}"),
        ("peak private memory under Wine, start-up / minimal window",
         f"{memory['close'] / 1e6:.2f} / {memory['floor'] / 1e6:.2f} MB (medians of {memory['runs']}); "
         f"Linux view: {memory['linux_close']}"),
        ("peak private memory with 100,000 calls / the double's own client, same flow",
         f"{memory['calls'] / 1e6:.2f} / {memory['client'] / 1e6:.2f} MB"),
        ("engine stand-in: start-up to the controller ready / the first navigation completed / the first "
         "frame painted / the panel's first frame",
         " / ".join(f"{seconds(statistics.median(engine['startup'][key]))}" for key in
                    ("controller", "navigation", "frame", "panelFrame")) +
         f" medians ({len(engine['startup']['frame'])} runs; " +
         " / ".join(spread(engine["startup"][key], " s", 1000) for key in
                    ("controller", "navigation", "frame", "panelFrame")) + ")"),
        ("engine stand-in: remote-call round trip page → program → page / with the stand-in's bare echo",
         " / ".join(f"{engine['trips'][key]['batch_median']:.3f}" for key in ("program", "bare")) +
         " ms per call, medians of batches of 10; one by one: medians " +
         " / ".join(f"{engine['trips'][key]['call_median']:.1f}" for key in ("program", "bare")) +
         " ms, 99th percentiles " +
         " / ".join(f"{engine['trips'][key]['p99']:.1f}" for key in ("program", "bare")) +
         " ms, max " + " / ".join(f"{engine['trips'][key]['max']:.1f}" for key in ("program", "bare")) +
         f" ms ({engine['trips']['program']['calls']:,} calls each)"),
        ("engine stand-in: recovery from a killed browser / cold start, to the panel's first frame",
         f"{seconds(statistics.median(engine['recovery']['browser']))} / {seconds(statistics.median(engine['startup']['panelFrame']))} "
         f"medians (runs {', '.join(map(str, engine['recovery']['browser']))} / "
         f"{', '.join(map(str, engine['startup']['panelFrame']))} ms)"),
        ("engine stand-in: recovery from a killed renderer / a plain `Reload`, to the panel's first frame",
         f"{statistics.median(engine['recovery']['renderer']):.0f} / {statistics.median(engine['recovery']['reload']):.0f} ms medians "
         f"(runs {', '.join(map(str, engine['recovery']['renderer']))} / "
         f"{', '.join(map(str, engine['recovery']['reload']))} ms)"),
        ("engine stand-in: the program's peak private memory / the same with the double, start-up until the "
         "window closes", f"{times(engine['memory']['engine'] / engine['memory']['double'], 3)} "
         f"({engine['memory']['engine'] / 1e6:.2f} / {engine['memory']['double'] / 1e6:.2f} MB, medians of "
         f"{engine['memory_runs']})"),
    ]
    restarts = engine["restarts"]
    if restarts:
        after = restarts["after"]
        found.append((
            "engine stand-in: the program's private memory through browser restarts (peak so far, once each "
            "restart has settled)",
            f"none {restarts['none']['peak'] / 1e6:.2f} MB; after " +
            ", ".join(f"{entry['peak'] / 1e6:.2f}" for entry in after) +
            f" MB; settled last {after[-1]['settled'] / 1e6:.2f} MB; each back in "
            f"{spread([entry['recovery'] for entry in after])}; {restarts['minutes']:.1f} minutes"))
    start, end = figures.get("load_start"), figures.get("load_end")
    if start and end:
        found.append(("the machine's load averages (1, 5, 15 minutes) at the start / at the end",
                      f"{', '.join(map(str, start['averages']))} / {', '.join(map(str, end['averages']))} "
                      f"on {start['processors']} processors"))
    return found


def markdown(header, table):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(cells) + " |" for cells in table]
    return "\n".join(lines) + "\n"


def summary():
    with open(os.path.join(results_folder, "figures.json"), encoding="utf-8") as source:
        figures = json.load(source)
    made = []
    for figure, target, row in rows:
        try:
            result, met = row(figures)
        except KeyError as missing:
            result, met = f"not measured ({missing})", False
        made.append((figure, result, target, "—" if met is None else "met" if met else "MISSED"))
    main = markdown(("figure", "result", "target"), [entry[:3] for entry in made])
    measured = markdown(("figure", "measured in this run"), details(figures))
    with open(os.path.join(results_folder, "summary.md"), "w", encoding="utf-8") as out:
        out.write(main + "\n" + measured)
    with open(os.path.join(results_folder, "summary.tsv"), "w", encoding="utf-8") as out:
        out.writelines("\t".join(entry) + "\n" for entry in made)
    print("The figures (README.md's Benchmarks table and docs/benchmarks.md's main table):\n")
    print(main)
    for figure, _, target, met in made:
        if met != "—":
            print(f"  {met:<6} {figure} (target {target})")
    print("\nWhat each was measured from (docs/benchmarks.md):\n")
    print(measured)


def table_names(path):
    """The figure names of the file's table of figures (the one headed figure | result | target)."""
    with open(path, encoding="utf-8") as source:
        lines = [line.strip() for line in source]
    headers = [at for at, line in enumerate(lines) if re.fullmatch(r"\|\s*figure\s*\|\s*result\s*\|\s*target\s*\|", line)]
    if len(headers) != 1:
        raise SystemExit(f"{path}: {len(headers)} tables headed | figure | result | target |, not one")
    names = []
    for line in lines[headers[0] + 2:]:
        if not line.startswith("|"):
            break
        names.append(line.strip("|").split("|")[0].strip())
    return names


def check_tables(paths):
    expected = [figure for figure, _, _ in rows]
    wrong = 0
    for path in paths:
        names = table_names(path)
        if names != expected:
            wrong += 1
            print(f"{path}: its table of figures differs from the summary's rows")
            for name in sorted(set(names) - set(expected)):
                print(f"  not a figure of the summary: {name}")
            for name in sorted(set(expected) - set(names)):
                print(f"  missing: {name}")
            if set(names) == set(expected):
                print("  the rows are in another order")
    return 1 if wrong else 0


def main():
    global results_folder
    arguments = sys.argv[1:]
    if len(arguments) >= 2 and arguments[0] == "check-tables":
        sys.exit(check_tables(arguments[1:]))
    if len(arguments) < 3 or arguments[0] != "--results":
        raise SystemExit(__doc__)
    results_folder, command, rest = arguments[1], arguments[2], arguments[3:]
    if command == "startup":
        side_by_side("startup", rest, "LarkonHelper", "minimal_window",
                     ("LarkonHelper.exe (double, close)", "minimal_window.exe"))
    elif command == "startup-tree":
        side_by_side("startup_tree", rest, "cache tree", "no cache",
                     ("LarkonHelper.exe, 20,000-file cache", "LarkonHelper.exe, no cache"))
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
    elif command == "load":
        load(*rest)
    elif command == "summary":
        summary()
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
