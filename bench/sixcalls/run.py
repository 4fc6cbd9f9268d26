#!/usr/bin/env python3
"""Six recorded G.711 calls carried by our window and by baresip, side by side; see bench/six-calls.

usage: run.py BUILD_DIR ROOT SECONDS
Each system under test places six calls to its own baresip load generator, which answers and sends a 1 kHz tone.
Both carry their calls during the same window of SECONDS; CPU (utime + stime) and memory come from /proc.
SIXCALLS_AUDIO=server: each system under test plays and listens through a PulseAudio of its own (so that each
server's CPU is told apart) on the server's default devices, instead of files.
"""
import math
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

LINES = 6
TICK = os.sysconf("SC_CLK_TCK")

# Ports (SIP on UDP; baresip listens on TCP too), within this bench's own ranges.
OURS_SIP, OURS_RTP = 5421, (31000, 31199)
GEN_A = dict(sip=5424, console=5426, rtp="31200-31399")
SUT_B = dict(sip=5428, console=5430, rtp="31400-31599")
GEN_B = dict(sip=5432, console=5434, rtp="31600-31799")
# Or, from the environment, ten SIP ports from SIXCALLS_SIP_BASE (baresip also takes the port after its SIP one)
# and four blocks of 50 RTP ports from SIXCALLS_RTP_BASE, for a machine whose usual ranges are taken.
if os.environ.get("SIXCALLS_SIP_BASE") and os.environ.get("SIXCALLS_RTP_BASE"):
    _sip, _rtp = int(os.environ["SIXCALLS_SIP_BASE"]), int(os.environ["SIXCALLS_RTP_BASE"])
    _block = lambda i: "%d-%d" % (_rtp + 50 * i, _rtp + 50 * i + 49)
    OURS_SIP, OURS_RTP = _sip, (_rtp, _rtp + 49)
    GEN_A = dict(sip=_sip + 1, console=_sip + 3, rtp=_block(1))
    SUT_B = dict(sip=_sip + 4, console=_sip + 6, rtp=_block(2))
    GEN_B = dict(sip=_sip + 7, console=_sip + 9, rtp=_block(3))


def fail(text):
    sys.stderr.write("six-calls: " + text + "\n")
    sys.exit(1)


def udp_bound(port):
    out = subprocess.run(["ss", "-lun"], capture_output=True, text=True).stdout
    return re.search(r"127\.0\.0\.1:%d\s" % port, out) is not None


def wait_for(what, test, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if test():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


class Baresip:
    """One baresip in its own folder, driven through its UDP console."""

    def __init__(self, folder, user, ports, source, record, answer, env=None):
        self.folder, self.ports = folder, ports
        os.makedirs(os.path.join(folder, "received"))
        modules = ["g711.so", "aufile.so", "cons.so"] + (["sndfile.so"] if record else [])
        # With a sound server (env has PULSE_SERVER): its default devices, through the alsa module and ALSA's pulse
        # plugin, as Debian's baresip 1.0 has no PulseAudio module of its own.
        if env:
            modules.append("alsa.so")
        config = [
            "sip_listen\t127.0.0.1:%d" % ports["sip"],
            "audio_source\t%s" % ("alsa,pulse" if env else "aufile," + source),
            # Nothing is played: like our engine without a sound card.
            "audio_player\t%s" % ("alsa,pulse" if env else "aufile,/dev/null"),
            "module_path\t/usr/lib/baresip/modules",
        ] + ["module\t\t" + m for m in modules] + [
            "module_app\taccount.so",
            "module_app\tmenu.so",
            "cons_listen\t127.0.0.1:%d" % ports["console"],
            "rtp_ports\t%s" % ports["rtp"],
            "call_max_calls\t16",
            "snd_path\t%s" % os.path.join(folder, "received"),
        ]
        with open(os.path.join(folder, "config"), "w") as f:
            f.write("\n".join(config) + "\n")
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write("<sip:%s@127.0.0.1:%d>;regint=0;%saudio_codecs=PCMU\n"
                    % (user, ports["sip"], "answermode=auto;" if answer else ""))
        self.log_path = os.path.join(folder, "baresip.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(["baresip", "-f", folder, "-n", "127.0.0.1", "-v"], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.5)
        wait_for("baresip on %d" % ports["sip"],
                 lambda: self.proc.poll() is None and udp_bound(ports["sip"]) and udp_bound(ports["console"]))

    def command(self, text, answer=False):
        # Drops what earlier commands left, so the answer read is this command's.
        self.sock.setblocking(False)
        try:
            while True:
                self.sock.recv(65536)
        except OSError:
            pass
        self.sock.settimeout(0.5)
        self.sock.sendto((text + "\n").encode(), ("127.0.0.1", self.ports["console"]))
        if not answer:
            return ""
        chunks = []
        try:
            while True:
                chunks.append(self.sock.recv(65536).decode(errors="replace"))
        except OSError:
            pass
        return "".join(chunks)

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


def call_states(peer):
    """Per call, baresip's own words: its state and whether it or its far end holds it."""
    text = peer.command("/listcalls", answer=True)
    return [line.strip() for line in text.splitlines() if "sip:" in line]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_ticks(pid):
    """CPU ticks per thread name, to see where a process spends its time."""
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        result[(tid, name)] = int(fields[11]) + int(fields[12])
    return result


def memory_kb(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def tail_rms(path, since, size=16000):
    """Root mean square of the last second written to a 16-bit WAV file after offset since (its header may not be
    final yet); 0 when nothing was written."""
    length = os.path.getsize(path)
    since = max(44, since)
    if length <= since:
        return 0.0
    with open(path, "rb") as f:
        f.seek(max(since, length - size))
        data = f.read()
    count = len(data) // 2
    samples = struct.unpack("<%dh" % count, data[:2 * count])
    return math.sqrt(sum(x * x for x in samples) / count) if count else 0.0


def sizes(folder, pattern):
    result = {}
    for name in os.listdir(folder):
        if re.search(pattern, name):
            result[name] = os.path.getsize(os.path.join(folder, name))
    return result


class SoundServer:
    """A PulseAudio of the bench's own (tests/sound/pulse-server.sh: a headset and its microphone as defaults)."""

    def __init__(self, root, folder):
        self.script = os.path.join(root, "tests", "sound", "pulse-server.sh")
        self.folder = folder
        subprocess.run(["sh", self.script, "start", folder], check=True)
        with open(os.path.join(folder, "pid")) as f:
            self.pid = int(f.read())
        self.env = dict(os.environ, PULSE_SERVER="unix:%s/native" % folder)

    def stop(self):
        subprocess.run(["sh", self.script, "stop", self.folder])


def main():
    build, root, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    server_mode = os.environ.get("SIXCALLS_AUDIO") == "server"
    window_exe = os.path.join(build, "bench", "sixcalls", "sixcalls_window")
    for port in (OURS_SIP, GEN_A["sip"], SUT_B["sip"], GEN_B["sip"]):
        if udp_bound(port):
            fail("port %d is in use" % port)

    work = tempfile.mkdtemp(prefix="six-calls.")
    procs = []
    servers = {}
    ours = None
    try:
        if server_mode:
            servers = {"ours": SoundServer(root, os.path.join(work, "pulse-ours")),
                       "baresip": SoundServer(root, os.path.join(work, "pulse-baresip"))}
        tone = os.path.join(work, "tone.wav")
        silence = os.path.join(work, "silence.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", tone, "synth", "600", "sine", "1000"],
                       check=True)
        subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", silence, "trim", "0", "600"], check=True)

        # Our side: a top folder prepared as the installer does, with the operator's login and our SIP port.
        top = os.path.join(work, "tqz")
        subprocess.run([os.path.join(root, "scripts", "prepare-top-folder")], check=True,
                       env=dict(os.environ, VONTEL_TOP=top), stdout=subprocess.DEVNULL)
        with open(os.path.join(top, "vontel.ini"), "wb") as f:
            f.write(b"[VONTEL]\r\nListenPort=%d\r\nRegUser=op1\r\nActiveNetworkInterface=127.0.0.1\r\n" % OURS_SIP)
            # SIXCALLS_RECORDING_CHANNELS=2 records our six calls in stereo, for what that costs.
            if os.environ.get("SIXCALLS_RECORDING_CHANNELS"):
                f.write(b"RecordingChannels=%d\r\n" % int(os.environ["SIXCALLS_RECORDING_CHANNELS"]))

        gen_a = Baresip(os.path.join(work, "gen-a"), "gen", GEN_A, tone, record=False, answer=True)
        procs.append(gen_a)
        gen_b = Baresip(os.path.join(work, "gen-b"), "gen", GEN_B, tone, record=False, answer=True)
        procs.append(gen_b)
        sut_b = Baresip(os.path.join(work, "sut-b"), "op1", SUT_B, silence, record=True, answer=False,
                        env=servers["baresip"].env if servers else None)
        procs.append(sut_b)

        ours_log = open(os.path.join(work, "window.log"), "w")
        ours = subprocess.Popen([window_exe, top, "sip:gen@127.0.0.1:%d" % GEN_A["sip"], str(OURS_RTP[0]),
                                 str(OURS_RTP[1])], stdout=subprocess.PIPE, stderr=ours_log, text=True,
                                env=dict(servers["ours"].env if servers else os.environ, QT_QPA_PLATFORM="offscreen",
                                         SIXCALLS_AUDIO="server" if servers else "files"))
        ours_lines = []
        while True:
            line = ours.stdout.readline()
            if not line:
                fail("our window stopped before its six calls were up; see " + ours_log.name)
            if line.startswith("READY"):
                break
            ours_lines.append(line.split())

        # baresip as the operator would drive it: hold the current call, then dial the next one.
        target = "sip:gen@127.0.0.1:%d" % GEN_B["sip"]
        for n in range(1, LINES + 1):
            if n > 1:
                sut_b.command("/hold")
                # sndfile names its files after the second the call's audio starts: one call per second.
                time.sleep(1.1)
            sut_b.command("/dial " + target)
            wait_for("baresip call %d" % n, lambda: sut_b.log_text().count("Call established") >= n)
        time.sleep(1.0)

        engine_dir = os.path.join(top, "vontel", ".engine")
        bare_dir = os.path.join(sut_b.folder, "received")
        pids = {"ours": ours.pid, "baresip": sut_b.proc.pid}
        start_cpu = {k: cpu_ticks(p) for k, p in pids.items()}
        start_server = {k: cpu_ticks(s.pid) for k, s in servers.items()}
        start_threads = {k: thread_ticks(p) for k, p in pids.items()}
        start_rec = {"ours": sizes(engine_dir, r"^call-\d+\.wav$"), "baresip": sizes(bare_dir, r"\.wav$")}
        # With SIXCALLS_PERF=FOLDER each side is also recorded by perf over the window (bench/six-calls-profile).
        perf_folder = os.environ.get("SIXCALLS_PERF")
        recorders = []
        if perf_folder:
            for key, pid in pids.items():
                recorders.append(subprocess.Popen(
                    ["perf", "record", "-q", "-e", "task-clock", "-F", "500", "--call-graph", "dwarf,16384", "-p",
                     str(pid), "-o", os.path.join(perf_folder, key + ".data")],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(seconds)
        for recorder in recorders:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(timeout=120)
        if perf_folder:
            # The figures are per call-minute, as the table's CPU column; the main thread is told apart.
            for key, pid in pids.items():
                with open(os.path.join(perf_folder, key + ".calls"), "w") as out:
                    out.write("%s\t%f\tcall-minute\t%d\n" % ("VONTEL window" if key == "ours" else "baresip 1.0",
                                                               LINES * seconds / 60.0, pid))
        end_cpu = {k: cpu_ticks(p) for k, p in pids.items()}
        end_server = {k: cpu_ticks(s.pid) for k, s in servers.items()}
        end_threads = {k: thread_ticks(p) for k, p in pids.items()}
        end_rec = {"ours": sizes(engine_dir, r"^call-\d+\.wav$"), "baresip": sizes(bare_dir, r"\.wav$")}
        mem = {k: memory_kb(p) for k, p in pids.items()}

        # Whether the far end's tone is in what each recording wrote last: a held call hears nothing.
        def hearing(key, folder, names):
            return sum(1 for f in names if tail_rms(os.path.join(folder, f), start_rec[key].get(f, 0)) > 1000)

        ours_tone = hearing("ours", engine_dir, end_rec["ours"])
        bare_tone = hearing("baresip", bare_dir, [f for f in end_rec["baresip"] if f.endswith("-dec.wav")])
        ours_held = sum(1 for f in ours_lines if f[3] == "held")
        ours_up = sum(1 for f in ours_lines if f[2] == "established")
        bare_calls = call_states(sut_b)
        bare_held = sum(1 for c in bare_calls if "(on hold)" in c)
        bare_up = sum(1 for c in bare_calls if "ESTABLISHED" in c)
        gen_up = {"ours": sum(1 for c in call_states(gen_a) if "ESTABLISHED" in c),
                  "baresip": sum(1 for c in call_states(gen_b) if "ESTABLISHED" in c)}

        rows = []
        for key, name, up, held, tone in (("ours", "VONTEL window (liblinphone 5.1)", ours_up, ours_held, ours_tone),
                                          ("baresip", "baresip 1.0", bare_up, bare_held, bare_tone)):
            cpu = (end_cpu[key] - start_cpu[key]) / TICK
            files = end_rec[key]
            growing = sum(1 for f, size in files.items() if size > start_rec[key].get(f, 0))
            written = sum(size - start_rec[key].get(f, 0) for f, size in files.items())
            rows.append(dict(key=key, name=name, up=up, held=held, tone=tone, gen=gen_up[key],
                             cpu=cpu / (LINES * seconds / 60.0), cpu_total=cpu,
                             rss=mem[key]["VmRSS"] / 1024.0, hwm=mem[key]["VmHWM"] / 1024.0,
                             files=len(files), growing=growing, total=sum(files.values()) / 1e6,
                             written=written / 1e6))

        print("| System under test | Calls up (generator) | Held / active | Tone heard | CPU s per call-minute "
              "| RSS MB | HWM MB | Recording files growing | Recorded MB (in window) |")
        print("|---|---|---|---|---|---|---|---|---|")
        for r in rows:
            print("| %s | %d (%d) | %d / %d | %d of %d | %.3f | %.1f | %.1f | %d of %d | %.1f (%.1f) |"
                  % (r["name"], r["up"], r["gen"], r["held"], r["up"] - r["held"], r["tone"], LINES, r["cpu"],
                     r["rss"], r["hwm"], r["growing"], r["files"], r["total"], r["written"]))
        a, b = rows

        def ratio(x, y):
            return "%.2f" % (x / y) if y else "n/a"

        print("| ours / baresip | | | | %s | %s | %s | | %s |"
              % (ratio(a["cpu"], b["cpu"]), ratio(a["rss"], b["rss"]), ratio(a["hwm"], b["hwm"]),
                 ratio(a["written"], b["written"])))

        if servers:
            print()
            print("Through the sound server: each system's own PulseAudio over the same window, and the streams it "
                  "held at its end:")
            print()
            print("| System under test | Its server's CPU s per call-minute | Together per call-minute "
                  "| Playback streams | Capture streams |")
            print("|---|---|---|---|---|")
            together = {}
            for r in rows:
                key = r["key"]
                server_cpu = (end_server[key] - start_server[key]) / TICK / (LINES * seconds / 60.0)
                together[key] = r["cpu"] + server_cpu
                count = lambda kind: len(subprocess.run(["pactl", "list", "short", kind], env=servers[key].env,
                                                        capture_output=True, text=True).stdout.splitlines())
                print("| %s | %.3f | %.3f | %d | %d |" % (r["name"], server_cpu, together[key], count("sink-inputs"),
                                                          count("source-outputs")))
            print("| ours / baresip | | %s | | |" % ratio(together["ours"], together["baresip"]))

        print()
        print("Where each spends its CPU over the window, by thread:")
        print()
        print("| System under test | Main thread CPU s | Other threads CPU s | Busy other threads "
              "| Busiest other thread CPU s |")
        print("|---|---|---|---|---|")
        for r in rows:
            key = r["key"]
            used = {tid: (ticks - start_threads[key].get((tid, name), 0)) / TICK
                    for (tid, name), ticks in end_threads[key].items()}
            main_cpu = used.pop(str(pids[key]), 0.0)
            others = sorted(used.values(), reverse=True)
            print("| %s | %.2f | %.2f | %d of %d | %.2f |"
                  % (r["name"], main_cpu, sum(others), sum(1 for v in others if v >= 0.05), len(others),
                     others[0] if others else 0.0))
    finally:
        if ours is not None and ours.poll() is None:
            ours.send_signal(signal.SIGTERM)
            try:
                ours.wait(5)
            except subprocess.TimeoutExpired:
                ours.kill()
        for p in procs:
            p.stop()
        for server in servers.values():
            server.stop()
        # A failed run keeps its folder: the window's and the peers' logs say what went wrong.
        if os.environ.get("SIXCALLS_KEEP") or sys.exc_info()[0] is not None:
            sys.stderr.write("six-calls: logs kept in " + work + "\n")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
