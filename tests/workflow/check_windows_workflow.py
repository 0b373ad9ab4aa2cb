#!/usr/bin/env python3
"""What can be checked here of the Windows builds that run only on a hosted Windows runner.

- CMakePresets.json parses (cmake --list-presets=all) and has the windows-native and msvc
  configure, build, test and workflow presets: windows-native without a toolchain file or an
  emulator, msvc for Visual Studio 2022 x64 with vcpkg, the static triplet and the static runtime.
- vcpkg.json names the libraries the msvc build finds with find_package.
- .github/workflows/windows.yml is valid YAML with the two jobs, each on Windows, using only
  presets that exist, the MinGW job in MSYS2's MINGW64, installing the Evergreen runtime where
  missing (and only after its bootstrapper's Authenticode signature proved valid, by Microsoft
  Corporation, chained to a Microsoft root) and running the unit, e2e, image and real-runtime tiers
  with a missing runtime counted as a failure. The workflow reads the repository only
  (permissions: contents: read) and pins every action by its full commit hash, the tag in a
  comment.
- The Windows test sources (e2e harness, tests, double, probes, the real-runtime check) hold no
  Wine-only path or call, and every Wine wrapper in the test build files is used only when
  cross-compiling.
Exits 1 with one line per finding, 0 when there is none.
"""
import json
import pathlib
import re
import subprocess
import sys

import yaml

ROOT = pathlib.Path(__file__).resolve().parents[2]
findings = []


def expect(condition, finding):
    if not condition:
        findings.append(finding)
    return condition


def listed_presets():
    """Preset names per kind, as cmake itself lists them."""
    listing = subprocess.run(["cmake", "--list-presets=all"], cwd=ROOT, capture_output=True, text=True)
    if not expect(listing.returncode == 0, "cmake --list-presets=all failed: " + listing.stderr.strip()):
        return {}
    presets, kind = {}, None
    for line in listing.stdout.splitlines():
        heading = re.match(r"Available (\w+) presets:", line)
        if heading:
            kind = heading.group(1)
            presets[kind] = set()
        elif kind and line.strip().startswith('"'):
            presets[kind].add(line.strip().split('"')[1])
    return presets


def check_presets():
    presets = listed_presets()
    for kind in ("configure", "build", "test", "workflow"):
        for name in ("windows-native", "msvc"):
            expect(name in presets.get(kind, set()), f"no {kind} preset {name}")
    configure = {p["name"]: p for p in json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]}
    native = configure.get("windows-native", {})
    expect("toolchainFile" not in native, "windows-native must build with the machine's own compiler")
    expect("CMAKE_CROSSCOMPILING_EMULATOR" not in native.get("cacheVariables", {}), "windows-native runs no emulator")
    msvc = configure.get("msvc", {})
    expect(msvc.get("generator") == "Visual Studio 17 2022" and msvc.get("architecture") == "x64",
           "msvc is not Visual Studio 2022 x64")
    expect(msvc.get("toolchainFile", "").endswith("/scripts/buildsystems/vcpkg.cmake"), "msvc does not use vcpkg")
    variables = msvc.get("cacheVariables", {})
    expect(variables.get("VCPKG_TARGET_TRIPLET") == "x64-windows-static", "msvc's vcpkg triplet is not static")
    expect(variables.get("CMAKE_MSVC_RUNTIME_LIBRARY", "").startswith("MultiThreaded$"),
           "msvc does not link the static runtime")
    return presets


def check_vcpkg():
    manifest = json.loads((ROOT / "vcpkg.json").read_text())
    expect({"gtest", "nlohmann-json"} <= set(manifest.get("dependencies", [])),
           "vcpkg.json must list gtest and nlohmann-json")


def run_lines(job):
    return [step.get("run", "") for step in job.get("steps", [])]


# owner/repository[/path]@<full commit hash>
PINNED_ACTION = re.compile(r"[\w.-]+/[\w.-]+(/[\w./-]+)?@[0-9a-f]{40}")


def check_pinned_actions(text, jobs):
    """Every action by full commit hash, the tag it stands for in a comment after it."""
    used = [step["uses"] for job in jobs.values() for step in job.get("steps", []) if "uses" in step]
    for action in used:
        expect(PINNED_ACTION.fullmatch(action), f"action not pinned by a full commit hash: {action}")
    # YAML drops comments, so the tag is read from the text.
    lines = [m for m in re.finditer(r"^\s*(?:-\s+)?uses:\s*(\S+)(.*)$", text, re.M)]
    expect(sorted(m.group(1) for m in lines) == sorted(used), "an action is used in a form this check cannot read")
    for line in lines:
        expect(re.fullmatch(r"\s+# v\d+(\.\d+)*", line.group(2)),
               f"pinned action without its tag in a comment (# vX.Y.Z): {line.group(1)}")


def check_permissions(workflow, jobs):
    expect(workflow.get("permissions") == {"contents": "read"}, "the workflow must set permissions: contents: read")
    for name, job in jobs.items():
        expect("permissions" not in job, f"job {name} sets permissions of its own")


def check_bootstrapper_signature(mingw):
    """The downloaded bootstrapper runs only after its signature was checked, each refusal ending
    the script: Authenticode status Valid, signer Microsoft Corporation, chain to a Microsoft root."""
    scripts = [c for c in run_lines(mingw) if "MicrosoftEdgeWebview2Setup.exe" in c]
    if not expect(len(scripts) == 1, "the MinGW job must download the bootstrapper in one step"):
        return
    code = "\n".join(line for line in scripts[0].splitlines() if not line.strip().startswith("#"))
    download = code.find("Invoke-WebRequest")
    start = code.find("Start-Process -FilePath $setup")
    if not expect(0 <= download < start, "the MinGW job must download the bootstrapper, then start it"):
        return
    checked = code[download:start]
    signature = re.search(r"\$(\w+) = Get-AuthenticodeSignature -FilePath \$setup\b", checked)
    if not expect(signature, "the bootstrapper's Authenticode signature is not read before it starts"):
        return
    signer = re.search(rf"\$(\w+) = \${signature.group(1)}\.SignerCertificate\b", checked)
    refusals = [
        ("its status must be Valid", rf"\${signature.group(1)}\.Status -ne 'Valid'"),
        ("its signer must be Microsoft Corporation",
         r"-contains 'CN=Microsoft Corporation' -and \$\w+ -contains 'O=Microsoft Corporation'"),
        ("its chain must end in a Microsoft root",
         rf"X509Chain\]::new\(\)(.|\n)*\.Build\(\${signer.group(1) if signer else 'signer'}\)(.|\n)*"
         r"-contains 'O=Microsoft Corporation'(.|\n)*'CN=Microsoft Root Certificate Authority\*'"),
    ]
    for name, pattern in refusals:
        found = re.search(pattern, checked)
        # The test ends in a block that stops the script before the bootstrapper starts.
        expect(found and re.match(r"[^{]*\{\s*Write-Error [^\n]*\n\s*exit 1\n", checked[found.end():]),
               f"the bootstrapper's signature is not checked before it starts: {name}")


def check_workflow(presets):
    path = ROOT / ".github/workflows/windows.yml"
    try:
        workflow = yaml.safe_load(path.read_text())
    except yaml.YAMLError as error:
        findings.append(f".github/workflows/windows.yml is not valid YAML: {error}")
        return
    jobs = workflow.get("jobs", {}) if isinstance(workflow, dict) else {}
    check_pinned_actions(path.read_text(), jobs)
    check_permissions(workflow if isinstance(workflow, dict) else {}, jobs)
    if not expect(set(jobs) == {"mingw", "msvc"}, f"jobs are {sorted(jobs)}, not mingw and msvc"):
        return
    for name, job in jobs.items():
        expect(str(job.get("runs-on", "")).startswith("windows-"), f"job {name} does not run on Windows")
        for command in run_lines(job):
            for kind, preset in re.findall(r"\b(cmake|ctest)\b[^\n]*?--preset[ =]([\w-]+)", command):
                expect(preset in presets.get("test" if kind == "ctest" else "configure", set()),
                       f"job {name} uses a preset that does not exist: {preset}")
    mingw, msvc = jobs["mingw"], jobs["msvc"]
    expect(mingw.get("env", {}).get("MSYSTEM") == "MINGW64"
           and mingw.get("defaults", {}).get("run", {}).get("shell", "").startswith("C:\\msys64\\usr\\bin\\bash.exe -l"),
           "the MinGW job must run in MSYS2's MINGW64 (GCC, msvcrt, as our cross toolchain)")
    expect(any("pacman -S" in c and "mingw-w64-x86_64-" in c for c in run_lines(mingw)),
           "the MinGW job does not install its toolchain with pacman")
    expect(any("MicrosoftEdgeWebview2Setup.exe" in c and "/install" in c for c in run_lines(mingw)),
           "the MinGW job does not install the Evergreen runtime with the bootstrapper")
    check_bootstrapper_signature(mingw)
    commands = " ".join(run_lines(mingw))
    for step in ("cmake --preset windows-native", "cmake --build --preset windows-native"):
        expect(step in commands, f"the MinGW job does not run: {step}")
    tests = [s for s in mingw["steps"] if "ctest --preset windows-native" in s.get("run", "")]
    expect(tests and all(s.get("env", {}).get("LARKON_REAL_RUNTIME_REQUIRED") == "1" for s in tests),
           "the MinGW job's tests must count a missing runtime as a failure (LARKON_REAL_RUNTIME_REQUIRED=1)")
    tiers = " ".join(s["run"] for s in tests)
    for tier in ("windows", "e2e", "image", "real_runtime"):
        expect(re.search(rf"[(|]{tier}[|)]|\^{tier}\\\.", tiers) is not None, f"the MinGW job does not run the {tier} tier")
    msvc_commands = " ".join(run_lines(msvc))
    for step in ("cmake --preset msvc", "cmake --build --preset msvc"):
        expect(step in msvc_commands, f"the MSVC job does not run: {step}")


# Wine-only things a Windows test must not rely on: its drive for the Unix root, its path and
# prefix tools, its exports, Unix paths.
WINE_ONLY = re.compile(r"Z:\\\\|winepath|wineserver|wine_get_|__wine|WINEPREFIX|\"/(tmp|usr|home|work)/", re.IGNORECASE)


def code_without_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    return [re.sub(r"//.*", "", line) for line in text.splitlines()]


def check_windows_test_sources():
    sources = [p for folder in ("tests/e2e", "tests/real_runtime", "tests/unit", "tests/image")
               for p in (ROOT / folder).rglob("*") if p.suffix in (".cpp", ".h")]
    for path in sources:
        for number, line in enumerate(code_without_comments(path.read_text(encoding="utf-8")), 1):
            if WINE_ONLY.search(line):
                findings.append(f"{path.relative_to(ROOT)}:{number}: Wine-only: {line.strip()}")
    # Every use of the Wine wrapper sits inside a block that holds only when cross-compiling.
    for path in [ROOT / "cmake/windows.cmake", *sorted((ROOT / "tests").rglob("*.cmake")), ROOT / "tests/CMakeLists.txt"]:
        conditions = []
        for number, line in enumerate(path.read_text().splitlines(), 1):
            code = line.split("#", 1)[0]
            opened = re.match(r"\s*if\s*\((.*)\)\s*$", code)
            if opened:
                conditions.append(opened.group(1))
            elif re.match(r"\s*else(if)?\s*\(", code) and conditions:
                conditions[-1] = "(else of) " + conditions[-1]
            elif re.match(r"\s*endif\s*\(", code) and conditions:
                conditions.pop()
            if "wine-run" in code and not any(c.startswith("CMAKE_CROSSCOMPILING") for c in conditions):
                findings.append(f"{path.relative_to(ROOT)}:{number}: Wine wrapper outside if(CMAKE_CROSSCOMPILING)")


def main():
    presets = check_presets()
    check_vcpkg()
    check_workflow(presets)
    check_windows_test_sources()
    for finding in findings:
        print(finding)
    print(f"Windows workflow, presets and test sources: {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
