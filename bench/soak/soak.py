#!/usr/bin/env python3
"""Memory over many answered calls: our engine and baresip as callees, side by side, called in rounds by one baresip.

After each round of calls the resident memory (VmRSS) of each callee is read from /proc. A leak shows as growth
that goes on round after round; allocator warm-up levels off after the first rounds.
"""
import argparse
import importlib.util
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
module_source = importlib.util.spec_from_file_location("callsetup", os.path.join(HERE, "..", "callsetup", "callsetup.py"))
callsetup = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(callsetup)
HOST = callsetup.HOST


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--calls", type=int, default=100, help="calls per round and callee")
    parser.add_argument("--sip-port", type=int, default=5421)
    parser.add_argument("--rtp-base", type=int, default=33000)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    top = tempfile.mkdtemp(prefix="vontel-soak-")
    tone = os.path.join(top, "tone.wav")
    callsetup.write_tone(tone)
    rtp = lambda i: (args.rtp_base + 100 * i, args.rtp_base + 100 * i + 99)
    engine = caller = peer = None
    rows = []
    try:
        os.environ["VONTEL_AUTO_ANSWER"] = "1"
        engine = callsetup.start_engine(args.driver, os.path.join(top, "engine"), args.sip_port, rtp(0))
        del os.environ["VONTEL_AUTO_ANSWER"]
        peer = callsetup.start_peer(os.path.join(top, "peer"), args.sip_port + 2, rtp(1), tone)
        caller = callsetup.start_baresip_caller(os.path.join(top, "caller"), args.sip_port + 4, rtp(2), tone)
        callees = [("VONTEL engine (TCKestPhone)", engine.process.proc.pid, f"sip:engine@{HOST}:{args.sip_port}"),
                   ("baresip 1.0", peer.pid, f"sip:peer@{HOST}:{args.sip_port + 2}")]
        time.sleep(1.0)
        start = {name: rss_kib(pid) for name, pid, _ in callees}
        for round_ in range(1, args.rounds + 1):
            failed = {name: 0 for name, _, _ in callees}
            for _ in range(args.calls):
                for name, _, uri in callees:
                    if caller.call(uri, args.timeout) is None:
                        failed[name] += 1
                    time.sleep(0.02)
            time.sleep(1.0)
            rows.append((round_, {name: (rss_kib(pid), failed[name]) for name, pid, _ in callees}))
    finally:
        for p in (caller, engine):
            if p:
                p.process.stop()
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait()
        shutil.rmtree(top, ignore_errors=True)

    names = [name for name, _, _ in callees]
    print("| Answered calls | " + " | ".join(f"{n} RSS MiB" for n in names) + " |")
    print("|---:|" + "---:|" * len(names))
    print("| 0 | " + " | ".join(f"{start[n] / 1024:.1f}" for n in names) + " |")
    for round_, values in rows:
        cells = []
        for n in names:
            kib, failed = values[n]
            cells.append(f"{kib / 1024:.1f}" + (f" ({failed} failed)" if failed else ""))
        print(f"| {round_ * args.calls} | " + " | ".join(cells) + " |")
    if len(rows) >= 3:
        print()
        for n in names:
            early = rows[1][1][n][0]
            late = rows[-1][1][n][0]
            per = (late - early) / ((len(rows) - 2) * args.calls / 100.0)
            print(f"{n}: after round 2, {per:+.0f} KiB per 100 further calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
