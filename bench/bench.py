"""Runs the program and the floor side by side, interleaved, and reports medians and ranges.

    bench.py --root REPO --build BUILD --floor-build FLOOR_BUILD [--runs N] [--out DIR]

Each start runs in a sandbox of its own (one_run.py). One round is: the program and the floor
(their order swapped every round, so drift hits both alike), the program with no runtime (where
the built-in page stays), and a trivial Node.js server. The first round warms the page cache and
is not counted. Writes results.json and results.md to DIR and prints the table.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUN_TIMEOUT = 180


def installation(prefix, folder, bench, variant):
    """A copy of the installed program: with the recording runtime, or with no node at all."""
    shutil.copytree(prefix, folder, symlinks=True)
    app = os.path.join(folder, "lib/quorvin-desktop/desktop-runtime/app")
    if variant == "recording":
        os.replace(os.path.join(app, "server.js"), os.path.join(app, "shipped-server.js"))
        shutil.copy(os.path.join(bench, "recording_runtime.js"), os.path.join(app, "server.js"))
    else:
        os.remove(os.path.join(folder, "lib/quorvin-desktop/desktop-runtime/node/bin/node"))
    return os.path.join(folder, "bin/quorvin-desktop")


def one_run(paths, kind, scratch):
    command = [paths["sandbox"], "--display", "--", "/usr/bin/python3", os.path.join(paths["bench"], "one_run.py"),
        "--sampler", paths["xprobe"]]
    if kind == "floor":
        command += ["--kind", "floor", "--exe", paths["floor"], "--page", paths["page"]]
    elif kind == "program":
        record = os.path.join(scratch, f"record-{time.monotonic_ns()}.jsonl")
        command += ["--kind", "program", "--exe", paths["program"], "--record", record]
    else:
        command += ["--kind", "program", "--exe", paths["no_runtime"]]
    # The session bus and the X clients that outlive the display chatter on standard error; it is
    # shown only when a run fails.
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=RUN_TIMEOUT)
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or not lines or not lines[-1].startswith("{"):
        raise RuntimeError(f"{kind} run failed ({done.returncode}): {done.stdout}\n{done.stderr}")
    return json.loads(lines[-1])


def node_startup(node, script):
    start = time.monotonic_ns()
    done = subprocess.run([node, script], stdout=subprocess.PIPE, text=True, timeout=60, check=True)
    return (int(done.stdout.split()[1]) - start) / 1e6


def status_requests(status_bench):
    done = subprocess.run([status_bench, "300"], stdout=subprocess.PIPE, text=True, timeout=300, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def shown(stat, scale=1.0, digits=0):
    if not stat:
        return "never"
    f = lambda v: f"{v * scale:.{digits}f}"
    return f"{f(stat['median'])} ({f(stat['min'])}–{f(stat['max'])})"


def verdict(ok):
    return "met" if ok else "**missed**"


def report(results):
    s = results["summary"]
    p, f, n, r = s["program"], s["floor"], s["no_runtime"], s["node"]
    mb = 1 / 1024
    lines = [
        f"{results['runs']} runs each; median (min–max). Load average during the runs: "
        f"{results['load']['min']:.2f} to {results['load']['max']:.2f}.",
        "",
        "| Measure | Program | Floor | Target | Verdict |",
        "|---|---|---|---|---|",
    ]
    for key, name in (("map_ms", "(a) start → window mapped, ms"),
            ("paint_ms", "(b) start → first paint of the page's background, ms")):
        target = 1.15 * f[key]["median"]
        lines.append(f"| {name} | {shown(p[key])} | {shown(f[key])} | ≤ 1.15 × floor = {target:.0f} | "
            f"{verdict(p[key] and p[key]['median'] <= target)} |")
    target_c = f["request_ms"]["median"] + r["median"] + 300
    lines.append(f"| (c) start → runtime page requested, ms (floor: its own page requested) | "
        f"{shown(p['request_ms'])} | {shown(f['request_ms'])} | ≤ floor + Node.js {r['median']:.0f} + 300 = "
        f"{target_c:.0f} | {verdict(p['request_ms'] and p['request_ms']['median'] <= target_c)} |")
    for key, name in (("pss_kb", "PSS"), ("rss_kb", "RSS")):
        runtime = p["runtime_" + key]["median"]
        target = 1.1 * (f[key]["median"] + runtime)
        lines.append(f"| (d) {name} of the process tree, MiB | {shown(p[key], mb)} | {shown(f[key], mb)} | "
            f"≤ 1.1 × (floor + runtime {runtime * mb:.0f}) = {target * mb:.0f} | "
            f"{verdict(p[key]['median'] <= target)} |")
    for entry in results["status"]:
        lines.append(f"| (e) status request, {entry['provider']}, ms ({entry['requests']} requests; p95 "
            f"{entry['p95_ms']:.1f}) | {entry['median_ms']:.1f} ({entry['min_ms']:.1f}–{entry['max_ms']:.1f}) | – | "
            f"< 50 | {verdict(entry['median_ms'] < 50)} |")
    lines += [
        "",
        "| Also measured | Median (min–max) |",
        "|---|---|",
        f"| Node.js start-up of a trivial server, to listening, ms | {shown(r)} |",
        f"| Program: runtime's first line of script runs, ms | {shown(p['runtime_start_ms'])} |",
        f"| Program: runtime listening, ms | {shown(p['runtime_listening_ms'])} |",
        f"| Program: runtime listening → the shell's readiness probe connects, ms | "
        f"{shown(p['listening_to_probe_ms'])} |",
        f"| Program: readiness probe → runtime page requested, ms | {shown(p['probe_to_request_ms'])} |",
        f"| Program: built-in page painted before the runtime's page was requested | "
        f"{p['builtin_painted_first']} of {results['runs']} runs |",
        f"| Program with no runtime: (a) window mapped, ms | {shown(n['map_ms'])} |",
        f"| Program with no runtime: (b) built-in page painted, ms | {shown(n['paint_ms'])} |",
        f"| Program with no runtime: PSS / RSS, MiB | {shown(n['pss_kb'], mb)} / {shown(n['rss_kb'], mb)} |",
        f"| Runtime's own PSS / RSS (node, in the program's tree), MiB | {shown(p['runtime_pss_kb'], mb)} / "
        f"{shown(p['runtime_rss_kb'], mb)} |",
        f"| CPU time of the pixel sampler per run (program / floor), ms | {shown(p['sampler_cpu_ms'])} / "
        f"{shown(f['sampler_cpu_ms'])} |",
    ]
    return "\n".join(lines) + "\n"


def summarise(runs):
    keys = ("map_ms", "paint_ms", "request_ms", "rss_kb", "pss_kb", "runtime_rss_kb", "runtime_pss_kb",
        "runtime_start_ms", "runtime_listening_ms", "runtime_connection_ms", "sampler_cpu_ms")
    out = {}
    for kind in ("program", "floor", "no_runtime"):
        out[kind] = {key: summary([run.get(key) for run in runs[kind]]) for key in keys}
    def gap(later, earlier):
        return summary([run[later] - run[earlier] for run in runs["program"] if run.get(later) and run.get(earlier)])

    out["program"]["listening_to_probe_ms"] = gap("runtime_connection_ms", "runtime_listening_ms")
    out["program"]["probe_to_request_ms"] = gap("request_ms", "runtime_connection_ms")
    out["program"]["builtin_painted_first"] = sum(bool(run.get("builtin_painted_first")) for run in runs["program"])
    out["node"] = summary(runs["node"])
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--floor-build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.runs < 5:
        sys.exit("at least five runs each")
    bench = os.path.join(args.root, "bench")
    out = args.out or os.path.join(args.build, "bench-results")
    os.makedirs(out, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="quorvin-bench.") as scratch:
        prefix = os.path.join(args.build, "prefix")
        paths = {
            "bench": bench,
            "sandbox": os.path.join(args.root, "tests/support/sandbox"),
            "floor": os.path.join(args.floor_build, "floor"),
            "xprobe": os.path.join(args.build, "tools/xprobe"),
            "page": os.path.join(args.root, "public/desktop-shell/index.html"),
            "program": installation(prefix, os.path.join(scratch, "recording"), bench, "recording"),
            "no_runtime": installation(prefix, os.path.join(scratch, "no-runtime"), bench, "no-runtime"),
        }
        node = shutil.which("node")
        runs = {"program": [], "floor": [], "no_runtime": [], "node": []}
        loads = []
        for round_number in range(args.runs + 1):
            order = ["program", "floor"] if round_number % 2 else ["floor", "program"]
            for kind in order + ["no_runtime"]:
                loads.append(os.getloadavg()[0])
                result = one_run(paths, kind, scratch)
                if round_number:
                    runs[kind].append(result)
                print(f"round {round_number} {kind}: map {result.get('map_ms')} paint {result.get('paint_ms')} "
                    f"request {result.get('request_ms')} pss {result.get('pss_kb')}", file=sys.stderr)
            startup = node_startup(node, os.path.join(bench, "node_listen.js"))
            if round_number:
                runs["node"].append(startup)
        loads.append(os.getloadavg()[0])

    results = {
        "runs": args.runs,
        "load": {"min": min(loads), "max": max(loads)},
        "raw": runs,
        "status": status_requests(os.path.join(args.build, "bench/status_bench")),
    }
    results["summary"] = summarise(runs)
    with open(os.path.join(out, "results.json"), "w") as file:
        json.dump(results, file, indent=1)
    # A measure seen in no run (a window that never painted the page's colour, say) leaves
    # nothing to compare: say which, rather than print a verdict.
    missing = [f"{kind} {key}" for kind, keys in (
            ("program", ("map_ms", "paint_ms", "request_ms", "pss_kb", "rss_kb", "runtime_pss_kb", "runtime_rss_kb")),
            ("floor", ("map_ms", "paint_ms", "request_ms", "pss_kb", "rss_kb")))
        for key in keys if not results["summary"][kind][key]]
    if missing or not results["summary"]["node"]:
        sys.exit(f"not measured in any run: {', '.join(missing) or 'Node.js start-up'}; see {out}/results.json")
    table = report(results)
    with open(os.path.join(out, "results.md"), "w") as file:
        file.write(table)
    print(table)


main()
