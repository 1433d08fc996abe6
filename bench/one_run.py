"""One measured start of one program, run inside the test sandbox (a private HOME, D-Bus session
and 24-bit Xvfb), so that every start is a first start on a fresh display.

    one_run.py --kind program|floor --exe PATH [--page PAGE] --sampler XPROBE [--record FILE]

Prints one JSON object: milliseconds from process start to the window mapped, to the first paint
of the page's background colour, to the page being requested (the runtime's page for the
program, its own page for the floor), and the memory of the whole process tree three seconds
after the page loaded. Every wait has a deadline; the program is stopped the polite way
(SIGTERM, which closes its window) and anything of its tree still alive is killed afterwards.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

BACKGROUND = (0x0D, 0x11, 0x14)  # the shell page's --canvas
DEADLINE = 60.0
SETTLE = 3.0


def since(start_ns, ns):
    return None if ns is None else (ns - start_ns) / 1e6


class Lines:
    """A child's standard output, read by a thread; each line split into words."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.split())
                self.changed.notify_all()

    def wait_for(self, test, deadline):
        with self.changed:
            while True:
                for words in self.lines:
                    if test(words):
                        return words
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)


def read_records(path):
    try:
        with open(path) as file:
            return [json.loads(line) for line in file if line.endswith("\n")]
    except (OSError, ValueError):
        return []


def wait_for_record(path, test, deadline):
    # The records carry their own times, so how often this looks does not change the result.
    while time.monotonic() < deadline:
        for entry in read_records(path):
            if test(entry):
                return entry
        time.sleep(0.005)
    return None


def parents():
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as file:
                    stat = file.read()
            except OSError:
                continue
            table[int(name)] = int(stat[stat.rindex(")") + 2:].split()[1])
    return table


def process_tree(root):
    table = parents()
    tree, frontier = [], [root]
    while frontier:
        pid = frontier.pop()
        tree.append(pid)
        frontier.extend(child for child, parent in table.items() if parent == pid)
    return tree


def memory_of(pid):
    entry = {"pid": pid}
    try:
        with open(f"/proc/{pid}/comm") as file:
            entry["name"] = file.read().strip()
        with open(f"/proc/{pid}/smaps_rollup") as file:
            for line in file:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    entry[key.lower() + "_kb"] = int(rest.split()[0])
    except OSError:
        return None
    return entry if "rss_kb" in entry else None


def is_background(colour):
    value = int(colour, 16)
    channels = (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)
    return all(abs(a - b) <= 2 for a, b in zip(channels, BACKGROUND))


def cpu_ms(pid):
    """User and system time a process has used so far: what watching it took from the machine."""
    with open(f"/proc/{pid}/stat") as file:
        stat = file.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            stat = file.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def stop(process, tree):
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait(timeout=20)
    # The web view's helpers end by themselves once their parent has gone; what is still there
    # after a grace period is reported and killed, by pid, so that the next run starts clean.
    grace = time.monotonic() + 10
    left = [pid for pid in tree[1:] if alive(pid)]
    while left and time.monotonic() < grace:
        time.sleep(0.05)
        left = [pid for pid in left if alive(pid)]
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return code, left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kind", choices=["program", "floor"], required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--page")
    parser.add_argument("--sampler", required=True)
    parser.add_argument("--record")
    args = parser.parse_args()

    sampler = subprocess.Popen([args.sampler, "watch", "Quorvin", "20", "20", str(DEADLINE + SETTLE + 10)],
        stdout=subprocess.PIPE, text=True)
    seen = Lines(sampler.stdout)
    if not seen.wait_for(lambda w: w == ["ready"], time.monotonic() + DEADLINE):
        sys.exit("the pixel sampler did not start")

    environment = dict(os.environ)
    command = [args.exe]
    if args.kind == "floor":
        command.append(args.page)
    elif args.record:
        environment["QUORVIN_BENCH_RECORD"] = args.record
    start = time.monotonic_ns()
    process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        text=True)
    said = Lines(process.stdout)
    deadline = time.monotonic() + DEADLINE

    result = {"kind": args.kind}
    mapped = seen.wait_for(lambda w: w[0] == "map", deadline)
    painted = seen.wait_for(lambda w: w[0] == "pixel" and is_background(w[2]), deadline)
    result["map_ms"] = since(start, mapped and int(mapped[1]))
    result["paint_ms"] = since(start, painted and int(painted[1]))

    loaded = painted and int(painted[1])
    if args.kind == "floor":
        request = said.wait_for(lambda w: w[0] == "request", deadline)
        result["request_ms"] = since(start, request and int(request[1]))
    elif args.record:
        request = wait_for_record(args.record, lambda e: e["event"] == "request" and e["url"] == "/?desktop=1",
            deadline)
        records = read_records(args.record)
        for event in ("start", "listening", "connection"):
            found = next((int(e["ns"]) for e in records if e["event"] == event), None)
            result[f"runtime_{event}_ms"] = since(start, found)
        request_ns = request and int(request["ns"])
        result["request_ms"] = since(start, request_ns)
        if request_ns:
            # The runtime's page has no subresources: it has loaded once it is painted, or at the
            # latest when it was answered if its background was already on screen.
            after = seen.wait_for(lambda w: w[0] == "pixel" and int(w[1]) >= request_ns, time.monotonic() + 2)
            loaded = max(request_ns, int(after[1]) if after else 0)
            result["builtin_painted_first"] = bool(painted) and int(painted[1]) < request_ns
    result["pixels"] = [[since(start, int(w[1])), w[2]] for w in seen.lines if w[0] == "pixel"][:8]

    if loaded:
        time.sleep(max(0.0, (loaded - time.monotonic_ns()) / 1e9 + SETTLE))
        tree = process_tree(process.pid)
        entries = [entry for entry in map(memory_of, tree) if entry]
        runtime = [entry for entry in entries if entry["name"] == "node"]
        result["processes"] = entries
        result["rss_kb"] = sum(entry["rss_kb"] for entry in entries)
        result["pss_kb"] = sum(entry["pss_kb"] for entry in entries)
        result["runtime_rss_kb"] = sum(entry["rss_kb"] for entry in runtime)
        result["runtime_pss_kb"] = sum(entry["pss_kb"] for entry in runtime)
    else:
        tree = process_tree(process.pid)

    result["exit_code"], result["left_behind"] = stop(process, tree)
    result["sampler_cpu_ms"] = cpu_ms(sampler.pid)
    sampler.kill()
    sampler.wait(timeout=20)
    print(json.dumps(result))


main()
