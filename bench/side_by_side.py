#!/usr/bin/env python3
"""Times two or more commands run by turns, for the start-up ratios of scripts/bench.

Each round runs every command WARMUP times untimed, then RUNS times timed, the commands taking
turns run by run (A B, B A, A B, ...), each after its own preparation when it has one. hyperfine
runs all of one command's runs before the next command's; on these shared machines the load
drifts within a few seconds, and a block of runs then measures the drift as much as the program
(the rounds of one benchmark run ranged from 0.87 to 1.19). Taken by turns, both commands meet
the same drift. Writes PREFIX-<round>.json in hyperfine's format (command, times in seconds,
exit_codes), so that bench_report.py reads them as it reads hyperfine's.

usage: side_by_side.py --rounds N --runs N --warmup N --out PREFIX
                       (-n NAME [-p PREPARE] COMMAND)...
Commands and preparations run without a shell, split as a shell would split them.
"""
import json
import shlex
import subprocess
import sys
import time


def run(command):
    """Runs a command with no input and no output kept; its time in seconds and exit status."""
    start = time.perf_counter()
    status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def prepare(entry):
    if entry["prepare"] and subprocess.run(entry["prepare"]).returncode != 0:
        raise SystemExit(f"preparation of {entry['name']} failed")


def parse(arguments):
    options = {"--rounds": 4, "--runs": 10, "--warmup": 3, "--out": None}
    commands = []
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in options:
            options[argument] = arguments[i + 1]
            i += 2
        elif argument == "-n":
            entry = {"name": arguments[i + 1], "prepare": None}
            i += 2
            if arguments[i] == "-p":
                entry["prepare"] = shlex.split(arguments[i + 1])
                i += 2
            entry["command"] = shlex.split(arguments[i])
            commands.append(entry)
            i += 1
        else:
            raise SystemExit(__doc__)
    if len(commands) < 2 or not options["--out"]:
        raise SystemExit(__doc__)
    return ({k: (v if k == "--out" else int(v)) for k, v in options.items()}, commands)


def main():
    options, commands = parse(sys.argv[1:])
    for round_number in range(1, options["--rounds"] + 1):
        for entry in commands:
            for _ in range(options["--warmup"]):
                prepare(entry)
                run(entry["command"])
        results = {entry["name"]: {"command": entry["name"], "times": [], "exit_codes": []}
                   for entry in commands}
        for number in range(options["--runs"]):
            for entry in (commands if number % 2 == 0 else commands[::-1]):
                prepare(entry)
                seconds, status = run(entry["command"])
                results[entry["name"]]["times"].append(seconds)
                results[entry["name"]]["exit_codes"].append(status)
        with open(f"{options['--out']}-{round_number}.json", "w", encoding="utf-8") as out:
            json.dump({"results": list(results.values())}, out)


if __name__ == "__main__":
    main()
