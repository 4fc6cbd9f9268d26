#!/usr/bin/env python3
"""The screen-pop's delay on loopback; see bench/screen-pop.

usage: run.py BUILD_DIR ROOT CALLS
A raw SIP caller on one UDP socket calls our window (bench/screenpop/screenpop_window) once per call, in three runs
of the window, one per setting: ring with an operator answering, answer with auto-answer, answer with an operator
answering. Every time is CLOCK_MONOTONIC (time.monotonic_ns here), the clock the probe, the watcher and the window
read as well, so times taken in different processes subtract.
"""
import math
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HOST = "127.0.0.1"
TICK = os.sysconf("SC_CLK_TCK")
# The window's SIP port (the caller takes the next one) and 100 RTP ports from the base for the window, the
# caller's one after them; both from the environment when these are taken.
SIP_PORT = int(os.environ.get("SCREENPOP_SIP_PORT", "5436"))
RTP_BASE = int(os.environ.get("SCREENPOP_RTP_BASE", "31800"))
# The screen-pop starts at most four commands in a second: calls are spaced so that none is skipped.
SPACING = 0.35
TIMEOUT = 10.0

MODES = [
    # key, ScreenPopWhen, AutoAnswerEnabled, the operator answers
    ("ring", "ring", 0, True),
    ("auto", "answer", 1, False),
    ("answer", "answer", 0, True),
]


def fail(text):
    sys.stderr.write("screen-pop: " + text + "\n")
    sys.exit(1)


def udp_bound(port):
    want = "0100007F:%04X" % port
    with open("/proc/net/udp") as f:
        return any(line.split()[1] == want for line in f.readlines()[1:])


class RawCaller:
    def __init__(self, sip_port, rtp_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((HOST, sip_port))
        self.port = sip_port
        # Where the offer says we receive audio; the window sends there and nobody reads it.
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind((HOST, rtp_port))
        self.rtp_port = rtp_port

    def _request(self, method, uri, user, call_id, tag, cseq, to_tag=None, body=b"", branch=None):
        branch = branch or "z9hG4bK" + uuid.uuid4().hex
        to = f"<{uri}>" + (f";tag={to_tag}" if to_tag else "")
        head = (f"{method} {uri} SIP/2.0\r\n"
                f"Via: SIP/2.0/UDP {HOST}:{self.port};branch={branch};rport\r\n"
                f"Max-Forwards: 70\r\n"
                f"From: <sip:{user}@{HOST}:{self.port}>;tag={tag}\r\n"
                f"To: {to}\r\n"
                f"Call-ID: {call_id}\r\n"
                f"CSeq: {cseq} {method}\r\n"
                f"Contact: <sip:{user}@{HOST}:{self.port}>\r\n")
        if body:
            head += "Content-Type: application/sdp\r\n"
        head += f"Content-Length: {len(body)}\r\n\r\n"
        return head.encode() + body

    def _offer(self):
        session = int(time.time())
        return (f"v=0\r\no=bench {session} {session} IN IP4 {HOST}\r\ns=bench\r\nc=IN IP4 {HOST}\r\nt=0 0\r\n"
                f"m=audio {self.rtp_port} RTP/AVP 0 8\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
                f"a=sendrecv\r\n").encode()

    def _drain_rtp(self):
        self.rtp.setblocking(False)
        try:
            while True:
                self.rtp.recv(2048)
        except BlockingIOError:
            pass

    def _wait(self, call_id, method, deadline):
        """Reads until a final response to this call's request: (status, To tag, monotonic ns read)."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no final answer to {method}")
            self.sock.settimeout(left)
            data, _ = self.sock.recvfrom(65536)
            now = time.monotonic_ns()
            text = data.decode(errors="replace")
            if not text.startswith("SIP/2.0 ") or (f"Call-ID: {call_id}" not in text and f"i: {call_id}" not in text):
                continue
            status = int(text[8:11])
            cseq = re.search(r"^(?:CSeq): *\d+ (\w+)", text, re.M | re.I)
            if status < 200 or not cseq or cseq.group(1) != method:
                continue
            tag = re.search(r"^(?:To|t):.*?;tag=([^;\s]+)", text, re.M | re.I)
            return status, tag.group(1) if tag else None, now

    def call(self, uri, user):
        """One call from sip:USER: the INVITE's and the 200's times (ns), the 200's None when not answered. An
        answered call is ended with ACK and BYE, one not answered in time with CANCEL."""
        call_id = uuid.uuid4().hex + "@" + HOST
        tag = uuid.uuid4().hex[:10]
        branch = "z9hG4bK" + uuid.uuid4().hex
        target = (HOST, int(re.search(r":(\d+)$", uri).group(1)))
        invite = self._request("INVITE", uri, user, call_id, tag, 1, body=self._offer(), branch=branch)
        sent = time.monotonic_ns()
        self.sock.sendto(invite, target)
        try:
            status, to_tag, answered = self._wait(call_id, "INVITE", time.monotonic() + TIMEOUT)
        except TimeoutError:
            self.sock.sendto(self._request("CANCEL", uri, user, call_id, tag, 1, branch=branch), target)
            try:
                self._wait(call_id, "CANCEL", time.monotonic() + TIMEOUT)
                self._wait(call_id, "INVITE", time.monotonic() + TIMEOUT)
            except TimeoutError:
                pass
            return sent, None
        if status != 200:
            return sent, None
        self.sock.sendto(self._request("ACK", uri, user, call_id, tag, 1, to_tag), target)
        self.sock.sendto(self._request("BYE", uri, user, call_id, tag, 2, to_tag), target)
        self._wait(call_id, "BYE", time.monotonic() + TIMEOUT)
        self._drain_rtp()
        return sent, answered


class Lines:
    """A child's standard output read line by line on a thread of its own."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_for(self, test, timeout, what, start=0):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for i, line in enumerate(self.lines[start:], start):
                    if line is None:
                        fail(what + ": the program ended")
                    if test(line):
                        return i
                left = end - time.monotonic()
                if left <= 0:
                    fail("timed out waiting for " + what)
                self.cond.wait(left)

    def since(self, start):
        with self.cond:
            return [line for line in self.lines[start:] if line is not None]


def write_ini(path, mode, probe, pops):
    _, when, auto, _ = mode
    command = f'"{probe}" "{pops}" call %l %n %a %c'
    text = ("[VONTEL]\r\n"
            f"ListenPort={SIP_PORT}\r\n"
            "ActiveNetworkInterface=127.0.0.1\r\n"
            "RegUser=op1\r\n"
            f"AutoAnswerEnabled={auto}\r\n"
            f"ScreenPopCommand={command}\r\n"
            f"ScreenPopWhen={when}\r\n")
    with open(path, "wb") as f:
        f.write(text.encode())
    os.chmod(path, 0o600)


def run_mode(mode, build, root, work, caller, calls, first_user):
    """One run of the window with one setting: per call its times, and the reference spawns."""
    key, _, _, answers = mode
    folder = os.path.join(work, key)
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    top = os.path.join(home, "tqz")
    subprocess.run([os.path.join(root, "scripts", "prepare-top-folder")], check=True,
                   env=dict(os.environ, VONTEL_TOP=top, HOME=home), stdout=subprocess.DEVNULL)
    probe = os.path.join(build, "bench", "screenpop", "screenpop_probe")
    pops = os.path.join(folder, "pops.log")
    write_ini(os.path.join(top, "vontel.ini"), mode, probe, pops)
    entrante = os.path.join(top, "vontel", "entrante")

    watcher = subprocess.Popen([os.path.join(build, "bench", "screenpop", "screenpop_watch"), entrante,
                                os.path.join(top, "vontel")],
                               stdout=subprocess.PIPE, text=True, errors="replace")
    watch = Lines(watcher)
    watch.wait_for(lambda line: line == "ready", 10, "the watcher")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
    log = open(os.path.join(folder, "window.log"), "w")
    window = subprocess.Popen([os.path.join(build, "bench", "screenpop", "screenpop_window"), top,
                               str(RTP_BASE), str(RTP_BASE + 99), "answer" if answers else "none"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True, env=env)
    out = Lines(window)
    results = []
    try:
        out.wait_for(lambda line: line == "READY", 60, "the window's engine")
        uri = f"sip:op1@{HOST}:{SIP_PORT}"
        user = first_user
        for n in range(calls + 1):
            user += 1
            begun = time.monotonic()
            sent, answered = caller.call(uri, str(user))
            # The command and the file are the program's own business after the call: wait for them a while.
            end = time.monotonic() + 2.0
            while time.monotonic() < end:
                if pop_of(pops, user) and (not answers or file_of(watch, user)):
                    break
                time.sleep(0.01)
            # n == 0 is the warm-up.
            if n > 0:
                results.append(dict(user=user, invite=sent, ok=answered))
            time.sleep(max(0.1, SPACING - (time.monotonic() - begun)))
        # The screen-pop's start and the former one, from the same process, with no call.
        time.sleep(1.0)
        size = process_size(window.pid)
        for kind in ("qt", "detached"):
            mark = len(out.since(0))
            before = cpu_ticks(window.pid)
            window.stdin.write(f"spawn {calls} {probe} {pops} {kind}\n")
            window.stdin.flush()
            out.wait_for(lambda line: line == "SPAWNED", 60, "the reference starts", mark)
            after = cpu_ticks(window.pid)
            size[kind] = [(a - b) * 1000.0 / TICK / calls for a, b in zip(after, before)]
        time.sleep(0.5)
        mark = len(out.since(0))
        window.stdin.write("dump\n")
        window.stdin.flush()
        out.wait_for(lambda line: line == "END", 30, "the window's notes", mark)
        notes = [line.split(" ", 3) for line in out.since(mark) if line != "END"]
    finally:
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
            try:
                window.wait(10)
            except subprocess.TimeoutExpired:
                window.kill()
                window.wait()
        log.close()
        watcher.terminate()
        watcher.wait()
        with open(os.path.join(folder, "watch.log"), "w") as f:
            f.write("\n".join(watch.since(0)) + "\n")

    for r in results:
        r["pop"] = pop_of(pops, r["user"])
        r["file"] = file_of(watch, r["user"])
        r["engine"] = note_of(notes, "engine-incoming", r["user"])
        r["done"] = note_of(notes, "answered-done", r["user"])
        r["dialog"] = note_of(notes, "dialog-shown", r["user"])
        # What the answer does between the file and the command: the history row's insert (its SQLite journal goes
        # at the commit) and the recording's start (its file is created).
        r["row"] = event_after(watch, r["file"], "delete", "vontel/contatos.db-journal")
        r["rec"] = event_after(watch, r["file"], "create", "vontel/recebida_")
    # Per reference start: its call and return in the window, and the probe's start.
    spawns = {}
    for fields in notes:
        if len(fields) >= 3 and fields[1] in ("spawn-call", "spawn-return", "dspawn-call", "dspawn-return"):
            spawns.setdefault(fields[2], {})[fields[1]] = int(fields[0])
    for line in read_lines(pops):
        fields = line.split("\t")
        if len(fields) >= 3 and fields[1] in ("ref", "ref-detached") and fields[2] in spawns:
            spawns[fields[2]]["probe" if fields[1] == "ref" else "dprobe"] = int(fields[0])
    return results, list(spawns.values()), size


def process_size(pid):
    """RSS (MiB), mappings and threads of a process: what a fork of it copies."""
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f)
    with open(f"/proc/{pid}/maps") as f:
        maps = sum(1 for _ in f)
    return dict(rss=int(status["VmRSS"].split()[0]) / 1024.0, maps=maps, threads=int(status["Threads"]))


def cpu_ticks(pid):
    """Its own utime + stime, and that of its children it has waited for (the screen-pop's first fork)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14])


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def pop_of(pops, user):
    """When the probe started for this caller's call, or None."""
    for line in read_lines(pops):
        fields = line.split("\t")
        if len(fields) >= 5 and fields[1] == "call" and f"sip:{user}@" in fields[4]:
            return int(fields[0])
    return None


def file_of(watch, user):
    """When the caller-number file was written (closed after writing) with this caller's digits, or None."""
    for line in watch.since(0):
        fields = line.split(" ")
        if (len(fields) >= 4 and fields[1] == "close-write" and fields[2] == "entrante/numero.txt"
                and fields[3].startswith(str(user))):
            return int(fields[0])
    return None


def event_after(watch, since, event, name):
    """The first watched event of that kind, on a name starting so, after since; None without since."""
    if since is None:
        return None
    for line in watch.since(0):
        fields = line.split(" ")
        if len(fields) >= 3 and int(fields[0]) >= since and fields[1] == event and fields[2].startswith(name):
            return int(fields[0])
    return None


def note_of(notes, what, user):
    for fields in notes:
        if len(fields) >= 4 and fields[1] == what and f"sip:{user}@" in fields[3]:
            return int(fields[0])
    return None


def ms(a, b):
    return (b - a) / 1e6 if a is not None and b is not None else None


def percentile(values, q):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(q * len(ordered)) - 1)]


def row(name, values, total):
    got = [v for v in values if v is not None]
    if not got:
        return f"| {name} | 0 of {total} | – | – | – | – |"
    return (f"| {name} | {len(got)} of {total} | {statistics.median(got):.2f} | {percentile(got, 0.95):.2f} "
            f"| {min(got):.2f} | {max(got):.2f} |")


def main():
    build, root, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
    for port in (SIP_PORT, SIP_PORT + 1):
        if udp_bound(port):
            fail("port %d is in use (SCREENPOP_SIP_PORT chooses another pair)" % port)
    work = tempfile.mkdtemp(prefix="screen-pop.")
    caller = RawCaller(SIP_PORT + 1, RTP_BASE + 100)
    runs = {}
    spawns = []
    sizes = []
    try:
        for i, mode in enumerate(MODES):
            results, spawned, size = run_mode(mode, build, root, work, caller, calls, 70000 + 1000 * i)
            runs[mode[0]] = results
            spawns += spawned
            sizes.append(size)
    except BaseException:
        sys.stderr.write("screen-pop: logs kept in " + work + "\n")
        raise
    if os.environ.get("SCREENPOP_KEEP"):
        sys.stderr.write("screen-pop: logs kept in " + work + "\n")
    else:
        shutil.rmtree(work, ignore_errors=True)

    # Per setting: the interval's name and its two ends, as keys of each call's times.
    table = [
        ("ring", "ring, operator answers", [
            ("INVITE → engine's incoming-call event", "invite", "engine"),
            ("INVITE → command start", "invite", "pop"),
            ("engine's event → command start", "engine", "pop"),
            ("INVITE → incoming-call dialog shown", "invite", "dialog"),
            ("INVITE → 200 OK", "invite", "ok"),
            ("INVITE → caller-number file", "invite", "file"),
            ("command start − file write", "file", "pop"),
        ]),
        ("auto", "answer, auto-answer", [
            ("INVITE → 200 OK", "invite", "ok"),
            ("INVITE → engine's incoming-call event", "invite", "engine"),
            ("200 OK → command start", "ok", "pop"),
            ("INVITE → command start", "invite", "pop"),
            ("engine's event → screen-pop handler returned", "engine", "done"),
            ("INVITE → caller-number file", "invite", "file"),
        ]),
        ("answer", "answer, operator answers", [
            ("INVITE → incoming-call dialog shown", "invite", "dialog"),
            ("INVITE → 200 OK", "invite", "ok"),
            ("INVITE → caller-number file", "invite", "file"),
            ("200 OK → command start", "ok", "pop"),
            ("command start − file write", "file", "pop"),
            ("file write → history row committed", "file", "row"),
            ("file write → recording file created", "file", "rec"),
            ("recording file created → command start", "rec", "pop"),
        ]),
    ]
    print("| Setting | Interval | Calls | Median ms | p95 ms | Min ms | Max ms |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for key, setting, intervals in table:
        calls_of = runs[key]
        for name, a, b in intervals:
            print(row(f"{setting} | {name}", [ms(c[a], c[b]) for c in calls_of], len(calls_of)))
    n = len(spawns)
    print(row("no call (reference) | `DetachedProcesses::start` (the screen-pop's) call → return",
              [ms(s.get("dspawn-call"), s.get("dspawn-return")) for s in spawns], n))
    print(row("no call (reference) | `DetachedProcesses::start` (the screen-pop's) call → command start",
              [ms(s.get("dspawn-call"), s.get("dprobe")) for s in spawns], n))
    print(row("no call (reference) | `QProcess::startDetached` (the former way) call → return",
              [ms(s.get("spawn-call"), s.get("spawn-return")) for s in spawns], n))
    print(row("no call (reference) | `QProcess::startDetached` (the former way) call → command start",
              [ms(s.get("spawn-call"), s.get("probe")) for s in spawns], n))
    print()
    each = lambda key, i: " / ".join("%.1f" % s[key][i] for s in sizes)
    print("The window process at the reference starts (each run): RSS %s MiB, %s mappings, %s threads. CPU per start "
          "(utime + stime, %d ms ticks, the 50 ms between starts included): DetachedProcesses::start %s ms in the "
          "window; startDetached %s ms in the window and %s ms in its first fork, which it waits for."
          % (" / ".join("%.0f" % s["rss"] for s in sizes), " / ".join(str(s["maps"]) for s in sizes),
             " / ".join(str(s["threads"]) for s in sizes), 1000 // TICK, each("detached", 0), each("qt", 0),
             each("qt", 1)))

if __name__ == "__main__":
    main()
