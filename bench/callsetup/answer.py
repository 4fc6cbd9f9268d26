#!/usr/bin/env python3
"""Auto-answer time on loopback: a raw SIP caller sends an INVITE to our engine, linphonec and baresip, each set to
answer on its own, and takes the time from the INVITE written to the 200 OK read.

The caller is this script on one UDP socket: INVITE (PCMU/PCMA offer), then ACK and BYE once the 200 arrives, and
the next call once the BYE is answered. The callees take turns call by call, so the machine's noise falls on all of
them alike.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

import callsetup

HOST = callsetup.HOST


class RawCaller:
    def __init__(self, sip_port, rtp_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((HOST, sip_port))
        self.port = sip_port
        # Where the offer says we receive audio; the callees send there and nobody reads it.
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind((HOST, rtp_port))
        self.rtp_port = rtp_port

    def _request(self, method, uri, call_id, tag, cseq, to_tag=None, body=b""):
        branch = "z9hG4bK" + uuid.uuid4().hex
        to = f"<{uri}>" + (f";tag={to_tag}" if to_tag else "")
        head = (f"{method} {uri} SIP/2.0\r\n"
                f"Via: SIP/2.0/UDP {HOST}:{self.port};branch={branch};rport\r\n"
                f"Max-Forwards: 70\r\n"
                f"From: <sip:bench@{HOST}:{self.port}>;tag={tag}\r\n"
                f"To: {to}\r\n"
                f"Call-ID: {call_id}\r\n"
                f"CSeq: {cseq} {method}\r\n"
                f"Contact: <sip:bench@{HOST}:{self.port}>\r\n")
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
        """Reads until a final response to this call's request; gives (status, To tag, time read)."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no final answer to {method}")
            self.sock.settimeout(left)
            data, _ = self.sock.recvfrom(65536)
            now = time.monotonic()
            text = data.decode(errors="replace")
            if not text.startswith("SIP/2.0 ") or f"Call-ID: {call_id}" not in text and \
                    f"i: {call_id}" not in text:
                continue
            status = int(text[8:11])
            cseq = re.search(r"^(?:CSeq): *\d+ (\w+)", text, re.M | re.I)
            if status < 200 or not cseq or cseq.group(1) != method:
                continue
            tag = re.search(r"^(?:To|t):.*?;tag=([^;\s]+)", text, re.M | re.I)
            return status, tag.group(1) if tag else None, now

    def call(self, uri, timeout):
        """One call: gives the ms from the INVITE sent to its 200 read, or None when it was not answered."""
        call_id = uuid.uuid4().hex + "@" + HOST
        tag = uuid.uuid4().hex[:10]
        invite = self._request("INVITE", uri, call_id, tag, 1, body=self._offer())
        start = time.monotonic()
        self.sock.sendto(invite, self._target(uri))
        status, to_tag, answered = self._wait(call_id, "INVITE", start + timeout)
        if status != 200:
            return None
        self.sock.sendto(self._request("ACK", uri, call_id, tag, 1, to_tag), self._target(uri))
        self.sock.sendto(self._request("BYE", uri, call_id, tag, 2, to_tag), self._target(uri))
        self._wait(call_id, "BYE", time.monotonic() + timeout)
        self._drain_rtp()
        return (answered - start) * 1000.0

    @staticmethod
    def _target(uri):
        host, port = re.search(r"@([^:;>]+):(\d+)", uri).groups()
        return host, int(port)


class Callee:
    def __init__(self, name, uri, process=None, proc=None):
        self.name = name
        self.uri = uri
        self.process = process
        self.proc = proc
        self.times = []
        self.failures = 0
        self.cpu = 0.0

    def drain(self):
        if self.process:
            self.process.drain()

    def pid(self):
        return self.process.proc.pid if self.process else self.proc.pid

    def cpu_seconds(self):
        """utime + stime of the callee so far, its ended threads included."""
        with open(f"/proc/{self.pid()}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process:
            self.process.stop()
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def perf_key(callee):
    return callee.name.split()[0].lower()


def perf_record(folder, hz, callee):
    """perf on one callee from now until it is told to stop: its CPU time sampled with whole call stacks."""
    os.makedirs(folder, exist_ok=True)
    key = perf_key(callee)
    recorder = subprocess.Popen(["perf", "record", "-q", "-e", "task-clock", "-F", str(hz), "--call-graph",
                                 "dwarf,16384", "-p", str(callee.pid()), "-o", os.path.join(folder, key + ".data")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # perf has attached once it has written its file's header.
    end = time.monotonic() + 10
    while time.monotonic() < end and not os.path.exists(os.path.join(folder, key + ".data")):
        time.sleep(0.05)
    time.sleep(0.5)
    return recorder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="the engine's line-driven front end")
    parser.add_argument("--calls", type=int, default=50)
    parser.add_argument("--sip-port", type=int, default=5417, help="the caller's; callees take the next three")
    parser.add_argument("--rtp-base", type=int, default=30000, help="four blocks of --rtp-step ports from here")
    parser.add_argument("--rtp-step", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--keep", help="keep configurations and console logs in this folder")
    parser.add_argument("--only", help="comma-separated subset: engine,linphonec,baresip")
    parser.add_argument("--perf", help="record each callee with perf over the measured calls, into this folder")
    parser.add_argument("--perf-hz", type=int, default=1000)
    args = parser.parse_args()

    top = args.keep or tempfile.mkdtemp(prefix="vontel-answer-")
    os.makedirs(top, exist_ok=True)
    tone = os.path.join(top, "tone.wav")
    callsetup.write_tone(tone)
    rtp = lambda i: (args.rtp_base + args.rtp_step * i, args.rtp_base + args.rtp_step * i + args.rtp_step - 1)
    wanted = set((args.only or "engine,linphonec,baresip").split(","))

    callees = []
    caller = RawCaller(args.sip_port, rtp(3)[0])
    try:
        if "engine" in wanted:
            port = args.sip_port + 1
            folder = os.path.join(top, "engine")
            p = callsetup.Process("engine", [args.driver, str(port), str(rtp(0)[0]), str(rtp(0)[1]),
                                             os.path.join(folder, "state")],
                                  env=dict(os.environ, VONTEL_AUTO_ANSWER="1"),
                                  log=os.path.join(folder, "console.log"))
            p.expect(r"^ready$", 30)
            callees.append(Callee("TCKestPhone (our engine)", f"sip:engine@{HOST}:{port}", process=p))
        if "linphonec" in wanted:
            port = args.sip_port + 2
            c = callsetup.start_linphonec(os.path.join(top, "linphonec"), port, rtp(1))
            callsetup.linphonec_command(c.process, "autoanswer enable")
            c.process.drain()
            callees.append(Callee("linphonec", f"sip:linphonec@{HOST}:{port}", process=c.process))
        if "baresip" in wanted:
            port = args.sip_port + 3
            proc = callsetup.start_peer(os.path.join(top, "baresip"), port, rtp(2), tone)
            callees.append(Callee("baresip", f"sip:peer@{HOST}:{port}", proc=proc))

        def one(callee):
            try:
                ms = caller.call(callee.uri, args.timeout)
            except TimeoutError:
                ms = None
            callee.drain()
            # The callee finishes its side of the call before the next one starts.
            time.sleep(0.05)
            return ms

        for callee in callees:
            one(callee)
        # CPU over the measured calls: the work each callee does per call (parse, answer, start and stop its
        # streams), which a loop that waits for nothing leaves as the floor of its answer time.
        recorders = [perf_record(args.perf, args.perf_hz, c) for c in callees] if args.perf else []
        cpu_before = {id(c): c.cpu_seconds() for c in callees}
        for round_ in range(args.calls):
            for i in range(len(callees)):
                callee = callees[(round_ + i) % len(callees)]
                ms = one(callee)
                if ms is None:
                    callee.failures += 1
                else:
                    callee.times.append(ms)
        for callee in callees:
            callee.cpu = callee.cpu_seconds() - cpu_before[id(callee)]
        for recorder, callee in zip(recorders, callees):
            recorder.send_signal(signal.SIGINT)
            recorder.wait(timeout=120)
            # What the profile's figures are divided by: the calls it covers.
            with open(os.path.join(args.perf, perf_key(callee) + ".calls"), "w") as out:
                out.write("%s\t%d\n" % (callee.name, len(callee.times) + callee.failures))
    finally:
        for callee in callees:
            callee.stop()
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)

    callsetup.print_timing_table("Callee", callees)
    return 0 if all(c.times for c in callees) else 1


if __name__ == "__main__":
    sys.exit(main())
