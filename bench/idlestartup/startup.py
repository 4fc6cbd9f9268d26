"""Start-up to first paint: vontel's own main() with a probe, against an empty QMainWindow of the same size."""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import vontelhome


def run_once(argv, env, timeout=60):
    """Spawns argv; returns ms to the application object, ms to the first paint, CPU ms of the whole run and
    (class, width, height) of the painted window. The probe ends the process at the first paint."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    proc = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout)
    # Runs are one at a time, so the children's usage grew by this child's alone.
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_ms = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000.0
    text = proc.stdout.decode(errors="replace")
    app = re.search(r"^app-created (\d+)", text, re.M)
    paint = re.search(r"^first-paint (\d+) (\S+) (\d+)x(\d+)", text, re.M)
    if not app or not paint:
        sys.exit("%s printed no first paint (exit %d):\n%s" % (argv[0], proc.returncode, text))
    return {"app": (int(app.group(1)) - t0) / 1e6, "paint": (int(paint.group(1)) - t0) / 1e6,
            "cpu": cpu_ms,
            "window": (paint.group(2), int(paint.group(3)), int(paint.group(4)))}


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, -(-95 * len(ordered) // 100) - 1))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vontel", required=True, help="vontel_firstpaint")
    parser.add_argument("--empty", required=True, help="emptywindow_firstpaint")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=5444)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--warmups", type=int, default=2)
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="vontel-startup.")
    runtime = None
    try:
        home = os.path.join(tmp, "home")
        vontelhome.prepare(args.root, home, args.port)
        env = vontelhome.gui_env(home)
        # A desktop session's runtime folder is a tmpfs (/run/user/UID), where the lock file's fdatasync costs
        # nothing; on this disk it costs milliseconds. /dev/shm stands in for it.
        if os.path.isdir("/dev/shm"):
            runtime = tempfile.mkdtemp(prefix="vontel-startup-runtime.", dir="/dev/shm")
            env["XDG_RUNTIME_DIR"] = runtime
        lock = os.path.join(env["XDG_RUNTIME_DIR"], "vontel.lock")
        # The first run also tells the size of the main window for the empty one.
        cls, width, height = run_once([args.vontel], env)["window"]
        if cls != "TSipPhoneForm":
            # A message box first means a failed start-up step (say, the SIP port in use): not a figure.
            sys.exit("vontel painted a %s before its main window; is port %d free?" % (cls, args.port))
        programs = [("vontel (SQLite, engine on 127.0.0.1:%d)" % args.port, [args.vontel]),
                    ("empty QMainWindow %dx%d" % (width, height), [args.empty, str(width), str(height)])]
        results = [[] for _ in programs]
        # Alternating the two keeps slow drifts of a shared machine out of the ratio.
        for n in range(args.warmups + args.runs):
            for i, (_, argv) in enumerate(programs):
                # The probe ends the program without releasing its lock; an operator's program that ended
                # normally leaves none, so each start is measured as that one (not as a start after a crash).
                if os.path.exists(lock):
                    os.remove(lock)
                r = run_once(argv, env)
                if i == 0 and r["window"][0] != cls:
                    sys.exit("vontel painted a %s before its main window" % r["window"][0])
                if n >= args.warmups:
                    results[i].append(r)
        # Instructions do not move with the machine's load. Only since liblinphone is loaded after the first paint:
        # valgrind 3.19 stops at an rdtscp in a static initializer of a library liblinphone brings in.
        instructions = []
        if shutil.which("valgrind"):
            for _, argv in programs:
                if os.path.exists(lock):
                    os.remove(lock)
                proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=300)
                found = re.search(r"Collected : (\d+)", proc.stderr.decode(errors="replace"))
                instructions.append(int(found.group(1)) if found and b"first-paint" in proc.stdout else None)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        if runtime:
            shutil.rmtree(runtime, ignore_errors=True)

    def col(rs, key):
        return [r[key] for r in rs]

    rows = []
    for (name, _), rs in zip(programs, results):
        paints = col(rs, "paint")
        rows.append((name, len(rs), statistics.median(col(rs, "app")),
                     statistics.median([r["paint"] - r["app"] for r in rs]), statistics.median(paints), p95(paints),
                     min(paints), statistics.median(col(rs, "cpu"))))
    print("| Program | Runs | Spawn to application object, median ms | Application object to first paint, median ms "
          "| Spawn to first paint, median ms | p95 ms | min ms | CPU to first paint (user+sys), median ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for row in rows:
        print("| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |" % row)
    ours, empty = rows
    print("| Ratio vontel / empty | | %s |" % " | ".join("%.1f" % (a / b) for a, b in zip(ours[2:], empty[2:])))
    if instructions and None not in instructions:
        print()
        print("| Program | Instructions to first paint (callgrind, one run), millions |")
        print("|---|---:|")
        for (name, _), count in zip(programs, instructions):
            print("| %s | %.1f |" % (name, count / 1e6))
        print("| Ratio vontel / empty | %.1f |" % (instructions[0] / instructions[1]))
    elif instructions:
        print("\n(no callgrind count: a program did not reach its first paint under valgrind)")


if __name__ == "__main__":
    main()
