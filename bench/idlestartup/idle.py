"""Idle cost of vontel beside an idle linphonec and an idle baresip, measured over the same window."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import vontelhome

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE_MIB = 1.0 / 1024.0


def read_stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; the text after the name starts at field 3.
    return int(fields[11]) + int(fields[12])


def read_status(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    return values


def switches(pid):
    """Context switches per thread id: {tid: (voluntary, involuntary)}."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            s = read_status("/proc/%d/task/%s/status" % (pid, tid))
        except OSError:
            continue
        out[int(tid)] = (int(s["voluntary_ctxt_switches"]), int(s["nonvoluntary_ctxt_switches"]))
    return out


def sample(pid):
    return {"ticks": read_stat(pid), "switches": switches(pid), "time": time.monotonic()}


def kib(text):
    return int(text.split()[0])


def summary(pid, start, end):
    wall = end["time"] - start["time"]
    cpu = (end["ticks"] - start["ticks"]) / CLK_TCK / wall * 100.0
    vol = inv = 0
    for tid, (v, i) in end["switches"].items():
        v0, i0 = start["switches"].get(tid, (0, 0))
        vol += v - v0
        inv += i - i0
    mv, mi = end["switches"].get(pid, (0, 0))
    mv0, mi0 = start["switches"].get(pid, (0, 0))
    status = read_status("/proc/%d/status" % pid)
    return {
        "cpu": cpu,
        "wakeups": (vol + inv) / wall,
        "main": (mv - mv0 + mi - mi0) / wall,
        "involuntary": inv / wall,
        "rss": kib(status["VmRSS"]) / 1024.0,
        "hwm": kib(status["VmHWM"]) / 1024.0,
        "threads": int(status["Threads"]),
    }


def start_vontel(binary, root, tmp, port):
    home = os.path.join(tmp, "vontel")
    vontelhome.prepare(root, home, port)
    log = open(os.path.join(home, "vontel.log"), "w")
    proc = subprocess.Popen([binary], env=vontelhome.gui_env(home), stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT)
    return proc, log


def start_linphonec(tmp, port, rtp):
    home = os.path.join(tmp, "linphonec")
    os.makedirs(os.path.join(home, ".local", "share", "linphone"))
    rc = os.path.join(home, "linphonerc")
    with open(rc, "w") as f:
        f.write("[sip]\nsip_port=%d\nsip_tcp_port=-1\nsip_tls_port=-1\nbind_address=127.0.0.1\nguess_hostname=0\n"
                "use_ipv6=0\n[rtp]\nbind_address=127.0.0.1\naudio_rtp_port=%d-%d\nvideo_rtp_port=-1\n"
                "text_rtp_port=-1\n[video]\nenabled=0\ncapture=0\ndisplay=0\n" % (port, rtp, rtp + 99))
    log = open(os.path.join(home, "linphonec.log"), "w")
    # Its console reads commands from stdin: a pipe held open keeps it running until "quit".
    proc = subprocess.Popen(["linphonec", "-c", rc], env=dict(os.environ, HOME=home), stdin=subprocess.PIPE,
                            stdout=log, stderr=subprocess.STDOUT)
    return proc, log


def start_baresip(tmp, port):
    home = os.path.join(tmp, "baresip")
    os.makedirs(home)
    with open(os.path.join(home, "config"), "w") as f:
        f.write("sip_listen\t127.0.0.1:%d\nmodule_path\t/usr/lib/baresip/modules\nmodule\tg711.so\n"
                "module_app\taccount.so\nmodule_app\tmenu.so\n" % port)
    with open(os.path.join(home, "accounts"), "w") as f:
        f.write("<sip:idle@127.0.0.1:%d>;regint=0;audio_codecs=PCMU,PCMA\n" % port)
    log = open(os.path.join(home, "baresip.log"), "w")
    proc = subprocess.Popen(["baresip", "-f", home, "-n", "127.0.0.1"], env=dict(os.environ, HOME=home),
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    return proc, log


def stop(name, proc):
    if proc.poll() is not None:
        return
    if name == "linphonec":
        try:
            proc.stdin.write(b"quit\n")
            proc.stdin.flush()
            proc.wait(timeout=5)
            return
        except (OSError, subprocess.TimeoutExpired):
            pass
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vontel", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--window", type=float, default=60.0)
    parser.add_argument("--ports", default="5441,5442,5443", help="SIP ports: vontel, linphonec, baresip")
    parser.add_argument("--rtp", type=int, default=33000, help="first RTP port for linphonec")
    parser.add_argument("--label", default="vontel")
    args = parser.parse_args()
    vport, lport, bport = (int(p) for p in args.ports.split(","))

    tmp = tempfile.mkdtemp(prefix="vontel-idle.")
    procs = []
    try:
        procs.append((args.label, start_vontel(args.vontel, args.root, tmp, vport), vport))
        procs.append(("linphonec", start_linphonec(tmp, lport, args.rtp), lport))
        procs.append(("baresip", start_baresip(tmp, bport), bport))
        deadline = time.monotonic() + 20
        for name, (proc, _), port in procs:
            while not vontelhome.udp_bound(port):
                if proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("%s did not start listening on 127.0.0.1:%d (log in %s)" % (name, port, tmp))
                time.sleep(0.1)
        time.sleep(args.settle)
        starts = [sample(proc.pid) for _, (proc, _), _ in procs]
        time.sleep(args.window)
        ends = [sample(proc.pid) for _, (proc, _), _ in procs]
        rows = []
        for (name, (proc, _), port), s, e in zip(procs, starts, ends):
            if proc.poll() is not None:
                sys.exit("%s ended during the measurement (log in %s)" % (name, tmp))
            rows.append((name, port, summary(proc.pid, s, e)))
    finally:
        for name, (proc, log), _ in procs:
            stop(name, proc)
            log.close()
    shutil.rmtree(tmp, ignore_errors=True)

    print("| Program (idle, SIP on 127.0.0.1) | CPU, % of one core | Wake-ups/s, all threads | Wake-ups/s, main "
          "thread | Involuntary/s | RSS MiB | HWM MiB | Threads |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, port, r in rows:
        print("| %s :%d | %.2f | %.0f | %.0f | %.1f | %.1f | %.1f | %d |" % (
            name, port, r["cpu"], r["wakeups"], r["main"], r["involuntary"], r["rss"], r["hwm"], r["threads"]))
    base = rows[1][2]
    if base["cpu"] > 0:
        print("\n%s / linphonec: CPU x%.2f, wake-ups x%.2f, RSS x%.2f" % (
            rows[0][0], rows[0][2]["cpu"] / base["cpu"], rows[0][2]["wakeups"] / max(base["wakeups"], 1e-9),
            rows[0][2]["rss"] / base["rss"]))


if __name__ == "__main__":
    main()
