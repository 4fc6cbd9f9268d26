#!/usr/bin/env python3
"""One video call carried by our engine, by linphonec -V and by baresip, one after the other; see bench/video-call.

usage: run.py BUILD_DIR SECONDS
Each system under test calls the same baresip load generator (vp8 + fakevideo), which answers on its own.
CPU (utime + stime) and memory come from /proc.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")

# Ports (SIP on UDP; baresip also listens on TCP, on its SIP port and the next), within this bench's own ranges.
GEN = dict(sip=5644, console=5646, rtp="33560-33599")
OURS_SIP = 5642
LINPHONEC = dict(sip=5648, audio="33400-33449", video="33600-33649")
BARESIP = dict(sip=5638, console=5649, rtp="33500-33549")


def fail(text):
    sys.stderr.write("video-call: " + text + "\n")
    sys.exit(1)


def wait_for(what, test, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def udp_bound(port):
    out = subprocess.run(["ss", "-lun"], capture_output=True, text=True).stdout
    return re.search(r"127\.0\.0\.1:%d\s" % port, out) is not None


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def memory(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) // 1024
    return values.get("VmRSS", 0), values.get("VmHWM", 0)


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Baresip:
    """One baresip in its own folder with VP8 and fakevideo, driven through its UDP console."""

    def __init__(self, folder, user, ports, tone, answer):
        self.folder, self.ports = folder, ports
        os.makedirs(folder)
        config = [
            "sip_listen\t127.0.0.1:%d" % ports["sip"],
            "audio_source\taufile,%s" % tone,
            "audio_player\taufile,/dev/null",
            "module_path\t/usr/lib/baresip/modules",
        ] + ["module\t\t%s.so" % m for m in ("g711", "aufile", "cons", "vp8", "fakevideo")] + [
            "module_app\taccount.so",
            "module_app\tmenu.so",
            "cons_listen\t127.0.0.1:%d" % ports["console"],
            "rtp_ports\t%s" % ports["rtp"],
            "video_source\tfakevideo,nil",
            "video_display\tfakevideo,nil",
            "video_size\t352x288",
            "video_fps\t15",
        ]
        with open(os.path.join(folder, "config"), "w") as f:
            f.write("\n".join(config) + "\n")
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write("<sip:%s@127.0.0.1:%d>;regint=0;%saudio_codecs=PCMU\n"
                    % (user, ports["sip"], "answermode=auto;" if answer else ""))
        self.log_path = os.path.join(folder, "baresip.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["baresip", "-f", folder, "-n", "127.0.0.1", "-v"],
                                     stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        wait_for("baresip on %d" % ports["sip"],
                 lambda: "baresip is ready" in read_text(self.log_path) or self.proc.poll() is not None)
        if self.proc.poll() is not None:
            fail("baresip did not start:\n" + read_text(self.log_path))

    def command(self, text):
        self.sock.sendto((text + "\n").encode(), ("127.0.0.1", self.ports["console"]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def received(self):
        # Its status line: "video=SENT/RECEIVED (bit/s) efps=ENCODED/DECODED".
        found = re.findall(r"efps=([\d.]+)/([\d.]+)", read_text(self.log_path))
        return "%s fps decoded (encodes %s fps)" % (found[-1][1], found[-1][0]) if found else "-"


def measure(name, pid, seconds, received):
    time.sleep(3)  # set-up and the first key frames are not counted
    start, t0 = cpu_ticks(pid), time.monotonic()
    time.sleep(seconds)
    ticks, elapsed = cpu_ticks(pid) - start, time.monotonic() - t0
    rss, hwm = memory(pid)
    cpu_per_minute = ticks / TICK * 60.0 / elapsed
    return (name, cpu_per_minute, 100.0 * ticks / TICK / elapsed, rss, hwm, received())


def run_ours(build, work, seconds, camera, generator):
    program = os.path.join(build, "bench", "videocall", "videocall_engine")
    out_path = os.path.join(work, "ours-%s.out" % camera)
    out = open(out_path, "w")
    proc = subprocess.Popen([program, os.path.join(work, "ours-" + camera), str(OURS_SIP), camera,
                             "sip:gen@127.0.0.1:%d" % GEN["sip"]], stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for("our call", lambda: "established" in read_text(out_path) or proc.poll() is not None)
        if proc.poll() is not None:
            fail("our engine ended:\n" + read_text(out_path))

        def received():
            found = re.findall(r"received (\d+x\d+) ([\d.]+) fps sent (\d+x\d+) ([\d.]+) fps", read_text(out_path))
            return "%s, %s fps (sends %s, %s fps)" % found[-1] if found else "-"
        return measure("Ours (%s)" % ("test pattern" if camera == "Mire" else "still picture"), proc.pid, seconds,
                       received)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait()
        out.close()
        generator.command("/hangup")
        time.sleep(1)


def run_linphonec(work, seconds, generator):
    folder = os.path.join(work, "linphonec")
    os.makedirs(folder)
    rc = os.path.join(folder, "linphonerc")
    with open(rc, "w") as f:
        f.write("[sip]\nsip_port=%d\nsip_tcp_port=-1\nsip_tls_port=-1\nbind_address=127.0.0.1\nguess_hostname=0\n"
                "use_ipv6=0\n" % LINPHONEC["sip"])
        f.write("[rtp]\naudio_rtp_port=%s\nvideo_rtp_port=%s\nbind_address=127.0.0.1\n"
                % (LINPHONEC["audio"], LINPHONEC["video"]))
        f.write("[video]\nenabled=1\ncapture=1\ndisplay=1\ndisplaytype=MSExtDisplay\nsize=cif\n"
                "device=StaticImage: Static picture\nautomatically_initiate=1\nautomatically_accept=1\n")
        f.write("[net]\nauto_net_state_mon=0\n")
        f.write("[storage]\nuri=%s/linphone.db\n" % folder)
    out_path = os.path.join(folder, "linphonec.out")
    out = open(out_path, "w")
    proc = subprocess.Popen(["linphonec", "-c", rc, "-V"], stdin=subprocess.PIPE, stdout=out,
                            stderr=subprocess.STDOUT, cwd=folder, env=dict(os.environ, HOME=folder))
    try:
        wait_for("linphonec", lambda: udp_bound(LINPHONEC["sip"]) or proc.poll() is not None)
        time.sleep(1)
        proc.stdin.write(b"call sip:gen@127.0.0.1:%d\n" % GEN["sip"])
        proc.stdin.flush()
        wait_for("linphonec's call", lambda: re.search(r"connected|Media streams established",
                                                       read_text(out_path)) or proc.poll() is not None)
        if proc.poll() is not None:
            fail("linphonec ended:\n" + read_text(out_path)[-3000:])
        return measure("linphonec -V (still picture)", proc.pid, seconds, lambda: "-")
    finally:
        try:
            proc.stdin.write(b"terminate\nquit\n")
            proc.stdin.flush()
            proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            proc.kill()
            proc.wait()
        out.close()
        generator.command("/hangup")
        time.sleep(1)


def run_baresip(work, seconds, tone, generator):
    sut = Baresip(os.path.join(work, "baresip"), "sut", BARESIP, tone, answer=False)
    try:
        sut.command("/dial sip:gen@127.0.0.1:%d" % GEN["sip"])
        wait_for("baresip's call", lambda: "Call established" in read_text(sut.log_path))
        return measure("baresip (vp8, fakevideo)", sut.proc.pid, seconds, sut.received)
    finally:
        sut.command("/hangup")
        time.sleep(1)
        sut.stop()


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    build, seconds = sys.argv[1], float(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="video-call-") as work:
        tone = os.path.join(work, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", tone, "synth", "600", "sine", "1000",
                        "vol", "0.5"], check=True)
        generator = Baresip(os.path.join(work, "generator"), "gen", GEN, tone, answer=True)
        rows = []
        try:
            rows.append(run_ours(build, work, seconds, "Mire", generator))
            rows.append(run_ours(build, work, seconds, "StaticImage", generator))
            rows.append(run_linphonec(work, seconds, generator))
            rows.append(run_baresip(work, seconds, tone, generator))
        finally:
            generator.stop()
    print("%-30s %14s %8s %9s %9s  %s" % ("System", "CPU s/call-min", "CPU %", "RSS MiB", "HWM MiB", "Received"))
    for name, per_minute, percent, rss, hwm, received in rows:
        print("%-30s %14.2f %8.1f %9d %9d  %s" % (name, per_minute, percent, rss, hwm, received))


if __name__ == "__main__":
    main()
