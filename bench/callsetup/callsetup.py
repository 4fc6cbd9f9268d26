#!/usr/bin/env python3
"""Call set-up time on loopback: our engine, linphonec and baresip each call one auto-answering baresip.

Every caller is its own process on a pseudo-terminal. The harness writes the dial command and takes the time
when the caller's "established" line is read back; it then hangs up and waits for the call to clear before the
next one. The callers take turns call by call, so that the machine's noise falls on all of them alike.
"""
import argparse
import math
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import wave

HOST = "127.0.0.1"
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def write_tone(path, seconds=5):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 1000 * i / 8000)))
                                 for i in range(8000 * seconds)))


def baresip_config(folder, sip_port, rtp_ports, tone, with_stdio):
    os.makedirs(folder, exist_ok=True)
    modules = ["stdio.so"] if with_stdio else []
    modules += ["g711.so", "aufile.so"]
    lines = [
        f"sip_listen\t\t{HOST}:{sip_port}",
        f"rtp_ports\t\t{rtp_ports[0]}-{rtp_ports[1]}",
        f"audio_source\t\taufile,{tone}",
        f"audio_player\t\taufile,{folder}/unused.wav",
        "module_path\t\t/usr/lib/baresip/modules",
    ]
    lines += [f"module\t\t\t{m}" for m in modules]
    lines += ["module_app\t\taccount.so", "module_app\t\tmenu.so"]
    with open(os.path.join(folder, "config"), "w") as out:
        out.write("\n".join(lines) + "\n")


class Process:
    """A program on a pseudo-terminal (without echo), read line by line with the time each line arrived."""

    def __init__(self, name, argv, env=None, cwd=None, log=None, prompt=None):
        self.name = name
        # A prompt ends a line of its own, though no newline follows it.
        self.split = re.compile(rb"[\r\n]" + (b"|(?<=" + re.escape(prompt) + b")" if prompt else b""))
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                     start_new_session=True)
        os.close(slave)
        self.fd = master
        self.buffer = b""
        self.lines = []
        if log:
            os.makedirs(os.path.dirname(log), exist_ok=True)
        self.log = open(log, "wb") if log else None

    def send(self, text):
        """Writes a command and gives the time it was written."""
        now = time.monotonic()
        os.write(self.fd, text.encode())
        return now

    def _read(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], left)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        now = time.monotonic()
        if not data:
            raise RuntimeError(f"{self.name} exited (status {self.proc.poll()})")
        if self.log:
            self.log.write(data)
        self.buffer += data
        *complete, self.buffer = self.split.split(self.buffer)
        self.lines += [(ANSI.sub(b"", line).decode(errors="replace"), now) for line in complete]
        return True

    def expect(self, pattern, timeout=10.0):
        """Waits for a line matching pattern; gives (line, time read). Earlier lines are dropped."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            while self.lines:
                line, when = self.lines.pop(0)
                if regex.search(line):
                    return line, when
            if not self._read(deadline):
                raise TimeoutError(f"{self.name}: no line matching {pattern!r} within {timeout} s")

    def drain(self):
        """Takes whatever the program printed since, without waiting."""
        while self._read(time.monotonic() + 0.001):
            pass
        self.lines.clear()

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=5)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        os.close(self.fd)
        if self.log:
            self.log.close()


class Caller:
    """How one program is started, dials, hangs up, and says that a call is up or over."""

    def __init__(self, name, process, dial, hangup, established, cleared):
        self.name = name
        self.process = process
        self.dial = dial
        self.hangup = hangup
        self.established = established
        self.cleared = cleared
        self.times = []
        self.failures = 0
        self.cpu = 0.0

    def call(self, uri, timeout):
        p = self.process
        p.drain()
        start = p.send(self.dial(uri))
        try:
            _, up = p.expect(self.established, timeout)
        except TimeoutError:
            self.failures += 1
            p.send(self.hangup)
            p.expect(self.cleared, timeout)
            return None
        p.send(self.hangup)
        p.expect(self.cleared, timeout)
        return (up - start) * 1000.0


def start_engine(driver, folder, sip_port, rtp):
    p = Process("engine", [driver, str(sip_port), str(rtp[0]), str(rtp[1]), os.path.join(folder, "state")],
                log=os.path.join(folder, "console.log"))
    p.expect(r"^ready$", 30)
    return Caller("TCKestPhone (our engine)", p, lambda uri: f"dial {uri}\n", "hangup\n", r"^established$",
                  r"^cleared ")


LINPHONEC_PROMPT = b"linphonec> "


def linphonec_command(p, text):
    """Runs one command at linphonec's prompt and gives the lines it printed."""
    p.send(text + "\n")
    lines = []
    while True:
        line, _ = p.expect(r"", 10)
        if line.endswith(LINPHONEC_PROMPT.decode()):
            return lines
        lines.append(line)


def linphonec_codecs(p):
    """The codecs linphonec has enabled, as (index, name)."""
    found = [re.match(r"^\s*(\d+): (\S+) \(\d+\) enabled", line) for line in linphonec_command(p, "codec list")]
    return [m.groups() for m in found if m]


def start_linphonec(folder, sip_port, rtp):
    home = os.path.join(folder, "home")
    os.makedirs(home)
    rc = os.path.join(folder, "linphonerc")
    with open(rc, "w") as out:
        out.write(f"""[sip]
sip_port={sip_port}
sip_tcp_port=-1
sip_tls_port=-1
bind_address={HOST}
guess_hostname=0
use_ipv6=0
store_auth_info=0
contact=sip:linphonec@{HOST}:{sip_port}
[rtp]
audio_rtp_port={rtp[0]}-{rtp[1]}
video_rtp_port=-1
text_rtp_port=-1
bind_address={HOST}
[video]
enabled=0
capture=0
display=0
automatically_initiate=0
automatically_accept=0
[lime]
enabled=0
[storage]
backend=sqlite3
uri=:memory:
call_logs_db_uri=null
friends_db_uri=null
zrtp_secrets_db_uri=null
""")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), TERM="dumb")
    p = Process("linphonec", ["linphonec", "-c", rc, "-d", "0"], env=env, cwd=folder,
                log=os.path.join(folder, "console.log"), prompt=LINPHONEC_PROMPT)
    p.expect(re.escape(LINPHONEC_PROMPT.decode()) + "$", 30)
    # No sound card here: like our engine, it talks through files.
    if not any("Using wav files" in line for line in linphonec_command(p, "soundcard use files")):
        raise RuntimeError("linphonec did not switch to files")
    # G.711 only, whatever liblinphone enables by default.
    for _ in range(2):
        enabled = [(index, mime) for index, mime in linphonec_codecs(p) if mime not in ("PCMU", "PCMA")]
        for index, _ in enabled:
            linphonec_command(p, f"codec disable {index}")
    if enabled:
        raise RuntimeError(f"linphonec keeps codecs other than G.711 enabled: {enabled}")
    p.drain()
    return Caller("linphonec", p, lambda uri: f"call {uri}\n", "terminate\n", r"^Call \d+ with .* connected\.",
                  r"^Call \d+ with .* (ended|error)")


def start_baresip_caller(folder, sip_port, rtp, tone):
    baresip_config(folder, sip_port, rtp, tone, with_stdio=True)
    with open(os.path.join(folder, "accounts"), "w") as out:
        out.write(f"<sip:baresip@{HOST}:{sip_port}>;regint=0;audio_codecs=PCMU,PCMA\n")
    p = Process("baresip", ["baresip", "-f", folder, "-n", HOST], log=os.path.join(folder, "console.log"))
    p.expect(r"baresip is ready", 30)
    return Caller("baresip", p, lambda uri: f"/dial {uri}\n", "/hangup\n", r"Call established",
                  r"call: terminate call|Call with .* terminated|Call failed|session closed")


def start_peer(folder, sip_port, rtp, tone):
    baresip_config(folder, sip_port, rtp, tone, with_stdio=False)
    with open(os.path.join(folder, "accounts"), "w") as out:
        out.write(f"<sip:peer@{HOST}:{sip_port}>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA\n")
    return run_baresip(folder, "the answering baresip")


def run_baresip(folder, name="baresip"):
    """Starts baresip on the configuration in folder and waits until it is ready. Its output goes to a file,
    folder/console.log, so that it never waits for a reader."""
    log_path = os.path.join(folder, "console.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(["baresip", "-f", folder, "-n", HOST], stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + 30
    while b"baresip is ready" not in open(log_path, "rb").read():
        if proc.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"{name} did not start:\n" + open(log_path).read())
        time.sleep(0.05)
    return proc


def cpu_seconds(pid):
    """utime + stime of a process so far, its ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, q):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(q * len(ordered)) - 1)]


def print_timing_table(first_column, parties):
    """One row a party (.name, .times in ms, .failures, .cpu in s), ratios against the first of our engine."""
    rows = []
    base = None
    for party in parties:
        t = party.times
        if not t:
            rows.append((party.name, f"0 ({party.failures} failed)", "-", "-", "-", "-", "-", "-", "-"))
            continue
        median, p95 = statistics.median(t), percentile(t, 0.95)
        if base is None and party.name.startswith("TCKestPhone"):
            base = (median, p95)
        ratio = lambda v, b: f"{v / b:.2f}" if b else "-"
        rows.append((party.name, f"{len(t)}" + (f" ({party.failures} failed)" if party.failures else ""),
                     f"{median:.1f}", f"{p95:.1f}", f"{min(t):.1f}", f"{max(t):.1f}",
                     ratio(median, base[0]) if base else "-", ratio(p95, base[1]) if base else "-",
                     f"{party.cpu * 1000.0 / (len(t) + party.failures):.1f}"))
    header = (first_column, "Calls", "Median ms", "p95 ms", "Min ms", "Max ms", "Median / engine", "p95 / engine",
              "CPU ms per call")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in
                                      enumerate(zip(r, widths))) + " |"
    print(fmt(header))
    print("|" + "|".join("-" * (w + 1) + ":" if i else ":" + "-" * (w + 1) for i, w in enumerate(widths)) + "|")
    for r in rows:
        print(fmt(r))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="the engine's line-driven front end")
    parser.add_argument("--calls", type=int, default=50)
    parser.add_argument("--sip-port", type=int, default=5401, help="the peer's; callers take the next three")
    parser.add_argument("--rtp-base", type=int, default=30000)
    parser.add_argument("--rtp-step", type=int, default=100, help="ports per program, ten blocks from --rtp-base")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--keep", help="keep configurations and console logs in this folder")
    parser.add_argument("--only", help="comma-separated subset: engine,linphonec,baresip")
    args = parser.parse_args()

    top = args.keep or tempfile.mkdtemp(prefix="vontel-callsetup-")
    os.makedirs(top, exist_ok=True)
    tone = os.path.join(top, "tone.wav")
    write_tone(tone)
    rtp = lambda i: (args.rtp_base + args.rtp_step * i, args.rtp_base + args.rtp_step * i + args.rtp_step - 1)
    uri = f"sip:peer@{HOST}:{args.sip_port}"
    wanted = set((args.only or "engine,linphonec,baresip").split(","))

    peer = None
    callers = []
    try:
        peer = start_peer(os.path.join(top, "peer"), args.sip_port, rtp(9), tone)
        if "engine" in wanted:
            callers.append(start_engine(args.driver, os.path.join(top, "engine"), args.sip_port + 1, rtp(0)))
        if "linphonec" in wanted:
            callers.append(start_linphonec(os.path.join(top, "linphonec"), args.sip_port + 2, rtp(1)))
        if "baresip" in wanted:
            callers.append(start_baresip_caller(os.path.join(top, "baresip"), args.sip_port + 3, rtp(2), tone))

        # One warm-up call each, then the callers take turns, the order rotating every round.
        for caller in callers:
            caller.call(uri, args.timeout)
            time.sleep(0.05)
        # Each caller's CPU over the measured calls (whole calls, and its idle time between them).
        cpu_before = [cpu_seconds(c.process.proc.pid) for c in callers]
        for round_ in range(args.calls):
            for i in range(len(callers)):
                caller = callers[(round_ + i) % len(callers)]
                ms = caller.call(uri, args.timeout)
                if ms is not None:
                    caller.times.append(ms)
                # The peer ends its side of the call too before the next one starts.
                time.sleep(0.05)
        for caller, before in zip(callers, cpu_before):
            caller.cpu = cpu_seconds(caller.process.proc.pid) - before
    finally:
        for caller in callers:
            caller.process.stop()
        if peer and peer.poll() is None:
            peer.terminate()
            peer.wait()
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)

    print_timing_table("Caller", callers)
    return 0 if all(c.times for c in callers) else 1


if __name__ == "__main__":
    sys.exit(main())
