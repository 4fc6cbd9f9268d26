#!/usr/bin/env python3
"""Mouth-to-ear delay on loopback: this script is the far end of three calls at once (our engine, linphonec and
baresip, each answering on its own) and sends the same tone bursts into all of them.

Wire time: each burst's first RTP packet as a raw packet socket on lo sees it (kernel time stamp).
Ear time: the moment the burst's first loud sample is written into the receiver's file sink (our engine's call
recording, linphonec's "record FILE", baresip's sndfile dump), seen by watch.py, a process of its own that looks at
the files' sizes every 0.2 ms: the onset's sample index gives its byte offset, and the first look that finds the
file that long gives its time. Both in CLOCK_REALTIME.

With --audio server every receiver talks through a PulseAudio of the bench's own instead (soundserver.py): ear time
is when the burst reached its output's monitor, and the other way the bench speaks bursts into each receiver's
microphone and times them from that microphone's feed to the first RTP packet carrying them back across lo.
"""
import argparse
import audioop
import ctypes
import glob
import math
import os
import random
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "callsetup"))
import callsetup  # noqa: E402
import soundserver  # noqa: E402

HOST = callsetup.HOST
PACKET_MS = 20
SO_TIMESTAMPNS = 35
ETH_P_ALL = 0x0003


class Codec:
    def __init__(self, name):
        self.name = name
        if name == "PCMU":
            self.rate, self.pt, self.clock = 8000, 0, 8000
            self.rtpmap = "a=rtpmap:0 PCMU/8000\r\n"
            self.engine_order = "PCMU/8000|"
        else:
            self.rate, self.pt, self.clock = 48000, 111, 48000
            self.rtpmap = "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 useinbandfec=1\r\n"
            self.engine_order = "opus/48000|"
            lib = ctypes.CDLL("libopus.so.0")
            lib.opus_encoder_create.restype = ctypes.c_void_p
            lib.opus_encode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                                        ctypes.c_int]
            error = ctypes.c_int()
            # 2048: OPUS_APPLICATION_VOIP, what a phone at the far end would use.
            self.encoder = lib.opus_encoder_create(48000, 1, 2048, ctypes.byref(error))
            if error.value:
                raise RuntimeError(f"opus_encoder_create: {error.value}")
            self.lib = lib
        self.samples = self.rate * PACKET_MS // 1000

    def encode(self, pcm):
        if self.name == "PCMU":
            return audioop.lin2ulaw(pcm, 2)
        out = ctypes.create_string_buffer(1500)
        n = self.lib.opus_encode(self.encoder, pcm, self.samples, out, len(out))
        if n < 0:
            raise RuntimeError(f"opus_encode: {n}")
        return out.raw[:n]


def make_stream(codec, bursts, first_s, every_s, burst_ms, tagged=False):
    """Payloads one a packet, silence with a 1 kHz burst every every_s; gives them and each burst's first packet.
    Tagged: burst k in the frequency soundserver.tag_frequency(k), so a burst heard seconds late is still known."""
    per_burst = burst_ms // PACKET_MS
    starts = [int((first_s + k * every_s) * 1000 / PACKET_MS) for k in range(bursts)]
    total = starts[-1] + int(1500 / PACKET_MS)
    loud = set(s + j for s in starts for j in range(per_burst))
    payloads = []
    for i in range(total):
        if i in loud:
            # The tone starts at a packet's first sample, so the burst's first packet carries its onset.
            k = max(n for n, s in enumerate(starts) if s <= i)
            j0 = (i - starts[k]) * codec.samples
            hz = soundserver.tag_frequency(k) if tagged else 1000
            pcm = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * (j0 + j) / codec.rate)))
                           for j in range(codec.samples))
        else:
            pcm = b"\0\0" * codec.samples
        payloads.append(codec.encode(pcm))
    return payloads, starts


class Capture(threading.Thread):
    """Kernel receive times of the RTP packets this script sends, by (destination port, sequence number)."""

    def __init__(self, source_port):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind(("lo", 0))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.settimeout(0.2)
        self.source_port = source_port
        self.seen = {}
        # What the receivers send back: (their port, sequence number) -> (time, payload type, payload).
        self.back = {}
        self.running = True

    def run(self):
        while self.running:
            try:
                data, anc, _, _ = self.sock.recvmsg(2048, 64)
            except socket.timeout:
                continue
            # Loopback frames carry an all-zero Ethernet header; then IPv4, UDP, RTP.
            if len(data) < 14 + 20 + 8 + 12 or data[12:14] != b"\x08\x00" or data[14 + 9] != 17:
                continue
            ihl = (data[14] & 0x0F) * 4
            udp = 14 + ihl
            sport, dport = struct.unpack("!HH", data[udp:udp + 4])
            if self.source_port not in (sport, dport):
                continue
            seq = struct.unpack("!H", data[udp + 10:udp + 12])[0]
            for level, kind, value in anc:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", value[:16])
                    # Lo shows each packet twice (out, in); the first is when it crossed.
                    if sport == self.source_port:
                        self.seen.setdefault((dport, seq), sec + nsec / 1e9)
                    elif (data[udp + 8] & 0xC0) == 0x80:
                        # RTP version 2; RTCP (payload types 200-204) is left out by its payload type.
                        pt = data[udp + 9] & 0x7F
                        if not 72 <= pt <= 76:
                            self.back.setdefault((sport, seq), (sec + nsec / 1e9, pt, data[udp + 20:]))


class Uac:
    """A bare SIP caller on one socket: INVITE, ACK, BYE, enough for calls it places itself."""

    def __init__(self, sip_port, rtp_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((HOST, sip_port))
        self.port = sip_port
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind((HOST, rtp_port))
        self.rtp_port = rtp_port
        threading.Thread(target=self._drain_rtp, daemon=True).start()

    def _drain_rtp(self):
        # What the receivers send back is read and dropped, so that no buffer fills up.
        while True:
            try:
                self.rtp.recv(4096)
            except OSError:
                return

    def request(self, method, call, cseq, body=b""):
        head = (f"{method} {call['uri']} SIP/2.0\r\n"
                f"Via: SIP/2.0/UDP {HOST}:{self.port};branch=z9hG4bK{uuid.uuid4().hex};rport\r\n"
                f"Max-Forwards: 70\r\nFrom: <sip:far@{HOST}:{self.port}>;tag={call['tag']}\r\n"
                f"To: <{call['uri']}>" + (f";tag={call['to_tag']}" if call.get("to_tag") else "") + "\r\n"
                f"Call-ID: {call['id']}\r\nCSeq: {cseq} {method}\r\n"
                f"Contact: <sip:far@{HOST}:{self.port}>\r\n")
        if body:
            head += "Content-Type: application/sdp\r\n"
        head += f"Content-Length: {len(body)}\r\n\r\n"
        self.sock.sendto(head.encode() + body, call["target"])

    def invite(self, uri, codec):
        host, port = re.search(r"@([^:;>]+):(\d+)", uri).groups()
        call = {"uri": uri, "tag": uuid.uuid4().hex[:10], "id": uuid.uuid4().hex + "@" + HOST,
                "target": (host, int(port))}
        s = int(time.time())
        sdp = (f"v=0\r\no=far {s} {s} IN IP4 {HOST}\r\ns=far\r\nc=IN IP4 {HOST}\r\nt=0 0\r\n"
               f"m=audio {self.rtp_port} RTP/AVP {codec.pt}\r\n{codec.rtpmap}a=ptime:20\r\na=sendrecv\r\n")
        self.request("INVITE", call, 1, sdp.encode())
        return call

    def wait_answers(self, calls, timeout):
        """Reads until every call has its 200 (then ACKs it); fills in the receiver's RTP address."""
        by_id = {c["id"]: c for c in calls}
        deadline = time.monotonic() + timeout
        while any("rtp" not in c for c in calls):
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("not answered: " + ", ".join(c["uri"] for c in calls if "rtp" not in c))
            self.sock.settimeout(left)
            text = self.sock.recvfrom(65536)[0].decode(errors="replace")
            if os.environ.get("MOUTHTOEAR_DEBUG"):
                print(text[:60], file=sys.stderr)
            m = re.search(r"^(?:Call-ID|i): *(\S+)", text, re.M | re.I)
            call = by_id.get(m.group(1)) if m else None
            if not call or not text.startswith("SIP/2.0 "):
                continue
            status = int(text[8:11])
            if status < 200 or "INVITE" not in re.search(r"^CSeq:.*$", text, re.M | re.I).group(0):
                continue
            if status >= 300:
                raise RuntimeError(f"{call['uri']} answered {status}")
            call["to_tag"] = re.search(r"^(?:To|t):.*?;tag=([^;\s>]+)", text, re.M | re.I).group(1)
            port = int(re.search(r"^m=audio (\d+)", text, re.M).group(1))
            conn = re.search(r"^c=IN IP4 (\S+)", text, re.M).group(1)
            call["rtp"] = (conn, port)
            self.request("ACK", call, 1)

    def bye(self, calls):
        for call in calls:
            self.request("BYE", call, 2)


def read_wav(path, header_from=None, byte_rate=None, channels=None):
    """(rate, channels, data offset, samples of the loudest channel), from however much of the file was written.

    A sink may write its header only when it closes: then the layout comes from header_from, the closed file, and
    the rate from how fast the file grew (our engine gives the file the codec's rate only once the call is over).
    """
    raw = open(path, "rb").read()
    if header_from and raw[:4] != b"RIFF":
        _, closed_channels, data, _ = read_wav(header_from)
        channels = channels or closed_channels
        rate = min((8000, 16000, 24000, 32000, 44100, 48000), key=lambda r: abs(r * 2 * channels - byte_rate))
        header = bytearray(open(header_from, "rb").read()[:data])
        fmt = header.index(b"fmt ") + 8
        struct.pack_into("<HIIH", header, fmt + 2, channels, rate, rate * 2 * channels, 2 * channels)
        raw = bytes(header) + raw[data:]
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", raw[pos + 8:pos + 24])
        if cid == b"data":
            data = pos + 8
            break
        pos += 8 + size + (size & 1)
    if fmt is None or data is None or fmt[5] != 16:
        raise RuntimeError(f"{path}: not a 16-bit PCM WAV")
    channels = fmt[1]
    body = raw[data:]
    body = body[:len(body) - len(body) % (2 * channels)]
    every = struct.unpack(f"<{len(body) // 2}h", body)
    # The far end's channel of a stereo recording is the loud one.
    samples = max((every[c::channels] for c in range(channels)), key=lambda x: max(map(abs, x), default=0))
    return fmt[2], channels, data, samples


def onsets(samples, rate):
    """Sample index of each burst's first loud sample: above a quarter of the file's peak after 0.5 s of quiet."""
    peak = max((abs(s) for s in samples), default=0)
    if peak < 500:
        return []
    limit = peak // 4
    found, last = [], -rate
    for i, s in enumerate(samples):
        if abs(s) > limit:
            if i - last > rate // 2:
                found.append(i)
            last = i
    return found


def percentile(values, q):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(q * len(ordered)) - 1)]


class Receiver:
    def __init__(self, name, uri, record):
        self.name, self.uri, self.record = name, uri, record
        self.process = None
        self.proc = None
        self.final = None
        self.delays = {}
        self.jitter_buffer = []
        # With a sound server: its output, its microphone (the names the desktop shows), the clients' environment.
        self.devices = None

    def stop(self):
        if self.process:
            try:
                self.process.stop()
            except OSError:
                pass
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def start_linphonec(folder, sip_port, rtp, devices=None):
    """linphonec answering on its own, on files, or with devices (output, input) on the sound server's; the offer
    names one codec, so that is the one it takes."""
    home = os.path.join(folder, "home")
    os.makedirs(home)
    rc = os.path.join(folder, "linphonerc")
    with open(rc, "w") as out:
        out.write(f"[sip]\nsip_port={sip_port}\nsip_tcp_port=-1\nsip_tls_port=-1\nbind_address={HOST}\n"
                  f"guess_hostname=0\nuse_ipv6=0\nstore_auth_info=0\ncontact=sip:linphonec@{HOST}:{sip_port}\n"
                  f"[rtp]\naudio_rtp_port={rtp[0]}-{rtp[1]}\nvideo_rtp_port=-1\ntext_rtp_port=-1\n"
                  f"bind_address={HOST}\n[video]\nenabled=0\ncapture=0\ndisplay=0\n[lime]\nenabled=0\n"
                  "[storage]\nbackend=sqlite3\nuri=:memory:\ncall_logs_db_uri=null\nfriends_db_uri=null\n"
                  "zrtp_secrets_db_uri=null\n")
        if devices:
            # Its ring goes to the server's default, which nobody listens to.
            out.write(f"[sound]\nplayback_dev_id=PulseAudio Unknown: {devices[0]}\n"
                      f"capture_dev_id=PulseAudio Unknown: {devices[1]}\n"
                      "ringer_dev_id=PulseAudio Unknown: Headset\n")
    env = dict(os.environ if not devices else devices[2], HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), TERM="dumb")
    p = callsetup.Process("linphonec", ["linphonec", "-c", rc, "-d", "0"], env=env, cwd=folder,
                          log=os.path.join(folder, "console.log"), prompt=callsetup.LINPHONEC_PROMPT)
    p.expect(re.escape(callsetup.LINPHONEC_PROMPT.decode()) + "$", 30)
    if devices:
        shown = "\n".join(callsetup.linphonec_command(p, "soundcard show"))
        if devices[0] not in shown or devices[1] not in shown:
            raise RuntimeError("linphonec did not take its devices:\n" + shown)
    elif not any("Using wav files" in line for line in callsetup.linphonec_command(p, "soundcard use files")):
        raise RuntimeError("linphonec did not switch to files")
    callsetup.linphonec_command(p, "autoanswer enable")
    p.drain()
    return p


def start_baresip(folder, sip_port, rtp, codec, sinks=None):
    """baresip answering on its own; its sndfile module dumps what it decodes into folder/dump. With sinks (the
    server's names of its output and input) it plays and listens there instead, through its alsa module and
    ALSA's pulse plugin: Debian's baresip 1.0 comes without its own PulseAudio module."""
    os.makedirs(os.path.join(folder, "dump"))
    silence = os.path.join(folder, "silence.wav")
    with wave.open(silence, "wb") as out:
        # aufile wants the codec's own rate and channels (opus is stereo in SDP).
        channels = 1 if codec.name == "PCMU" else 2
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(codec.rate)
        out.writeframes(b"\0\0" * channels * codec.rate * 120)
    lines = [f"sip_listen\t\t{HOST}:{sip_port}", f"rtp_ports\t\t{rtp[0]}-{rtp[1]}",
             f"audio_source\t\taufile,{silence}", f"audio_player\t\taufile,{folder}/unused.wav",
             f"snd_path\t\t{folder}/dump", "module_path\t\t/usr/lib/baresip/modules"]
    modules = ("g711.so", "opus.so", "aufile.so", "sndfile.so")
    if sinks:
        lines[2:4] = [f"audio_source\t\talsa,pulse:DEVICE={sinks[1]}", f"audio_player\t\talsa,pulse:DEVICE={sinks[0]}"]
        modules = ("g711.so", "opus.so", "alsa.so")
    lines += [f"module\t\t\t{m}" for m in modules]
    lines += ["module_app\t\taccount.so", "module_app\t\tmenu.so"]
    with open(os.path.join(folder, "config"), "w") as out:
        out.write("\n".join(lines) + "\n")
    codecs = "PCMU" if codec.name == "PCMU" else "opus/48000/2"
    with open(os.path.join(folder, "accounts"), "w") as out:
        out.write(f"<sip:peer@{HOST}:{sip_port}>;regint=0;answermode=auto;audio_codecs={codecs}\n")
    return callsetup.run_baresip(folder)


def run_codec(args, codec, top, wanted, server=None):
    """One call per receiver with this codec; with server (a soundserver.SoundServer) through its devices."""
    folder = os.path.join(top, codec.name)
    rtp = lambda i: (args.rtp_base + 100 * i, args.rtp_base + 100 * i + 99)
    receivers = []
    # A port per run: the previous run's socket lingers while its reader thread waits in recv.
    uac = Uac(args.sip_port, args.rtp_base + 900 + (0 if codec.name == "PCMU" else 10) + (20 if args.loss else 0))
    capture = Capture(uac.rtp_port)
    capture.start()
    watcher = None
    listener = None
    speakers = []
    # The receivers' sinks and microphones on the server, named after them and the codec.
    tag = codec.name + (f"Loss{args.loss:g}".replace(".", "_") if args.loss else "")
    devices = lambda key: server.add(key + tag) + (server.env,) if server else None
    try:
        if "engine" in wanted:
            port = args.sip_port + 2
            r = Receiver("TCKestPhone (our engine)", f"sip:engine@{HOST}:{port}",
                         os.path.join(folder, "engine", "call.wav"))
            env = None
            if server:
                r.devices = devices("Engine")
                env = dict(server.env, MOUTHTOEAR_AUDIO="server", MOUTHTOEAR_PLAYBACK_DEVICE=r.devices[0],
                           MOUTHTOEAR_RECORD_DEVICE=r.devices[1])
                if args.no_recording:
                    env["MOUTHTOEAR_RECORDING"] = "0"
            r.process = callsetup.Process("engine", [args.receiver, str(port), str(rtp(0)[0]), str(rtp(0)[1]),
                                                     os.path.join(folder, "engine", "state"), r.record,
                                                     codec.engine_order],
                                          env=env, log=os.path.join(folder, "engine", "console.log"))
            r.process.expect(r"^ready$", 30)
            receivers.append(r)
        if "linphonec" in wanted:
            port = args.sip_port + 4
            r = Receiver("linphonec", f"sip:linphonec@{HOST}:{port}", os.path.join(folder, "linphonec", "call.wav"))
            r.devices = devices("Linphonec")
            r.process = start_linphonec(os.path.join(folder, "linphonec"), port, rtp(1), r.devices)
            receivers.append(r)
        if "baresip" in wanted:
            port = args.sip_port + 6
            r = Receiver("baresip", f"sip:peer@{HOST}:{port}", None)
            r.devices = devices("Baresip")
            sinks = (f"ear_Baresip{tag}", f"mic_Baresip{tag}") if server else None
            r.proc = start_baresip(os.path.join(folder, "baresip"), port, rtp(2), codec, sinks)
            receivers.append(r)

        payloads, starts = make_stream(codec, args.bursts, 3.0, args.every, args.burst_ms, tagged=bool(server))
        calls = [uac.invite(r.uri, codec) for r in receivers]
        uac.wait_answers(calls, 10)
        for r in receivers:
            if r.name == "linphonec":
                r.process.expect(r"connected", 10)
                if not server:
                    callsetup.linphonec_command(r.process, f"record {r.record}")
            elif r.process:
                r.process.expect(r"^recording$", 10)

        sending = {"stop": False}

        def send():
            ssrc = random.getrandbits(32)
            t0 = time.monotonic() + 0.05
            # The same packets are lost to every receiver; never a burst's first, which the delay is timed from.
            lose = random.Random(args.seed)
            timed = set(starts)
            for i, payload in enumerate(payloads):
                while time.monotonic() < t0 + i * PACKET_MS / 1000 and not sending["stop"]:
                    time.sleep(0.0005)
                if sending["stop"]:
                    return
                sending.setdefault("late", []).append((time.monotonic() - t0) * 1000 - i * PACKET_MS)
                if i > 0 and i not in timed and lose.random() * 100 < args.loss:
                    continue
                packet = struct.pack("!BBHII", 0x80, codec.pt | (0x80 if i == 0 else 0), (1000 + i) & 0xFFFF,
                                     (i * codec.samples * codec.clock // codec.rate) & 0xFFFFFFFF, ssrc) + payload
                for call in calls:
                    uac.rtp.sendto(packet, call["rtp"])

        sender = threading.Thread(target=send, daemon=True)
        if server:
            sinks = [r.devices[0].replace("Ear", "ear_", 1) for r in receivers]
            feeds = [r.devices[1].replace("Mic", "feed_", 1) for r in receivers]
            listener = soundserver.Listener(os.path.join(folder, "heard"), [k + ".monitor" for k in sinks + feeds],
                                            server.env, args.fragment_ms)
            held = soundserver.StreamLatencies(server.env)
            held.start()
            sending["t0"] = time.time()
            sender.start()
            # The far end's bursts start 3 s in; the microphones' come between them, 4 s in.
            mouth = os.path.join(folder, "mouth.wav")
            soundserver.write_bursts(mouth, args.bursts, 4.0, args.every, args.burst_ms, len(payloads) * PACKET_MS
                                     / 1000)
            speakers = [subprocess.Popen(["paplay", "-d", feed, mouth], env=server.env) for feed in feeds]
            sender.join()
            time.sleep(0.5)
            held.running = False
            late = sorted(sending["late"])
            label = f"{codec.name}" + (f", {args.loss:g} % lost" if args.loss else "")
            NOTES.append(f"{label}: the far end sent its packets up to {late[-1]:.1f} ms late (p99 "
                         f"{late[int(0.99 * (len(late) - 1))]:.1f}); load average {os.getloadavg()[0]:.2f}. "
                         + engine_backlog(folder) + " The server held of each one's playback: "
                         + ", ".join(f"{r.name.split(' ')[0]} {held.summary(sink)}" for r, sink in zip(receivers, sinks))
                         + ".")
            return server_results(args, codec, receivers, calls, capture, listener, sending["t0"], starts,
                                  speakers, uac)
        sender.start()
        # baresip names its dump after the call, and our engine records into the call's own file in its state
        # folder (the file asked for gets it when the call ends); both exist once the streams run.
        time.sleep(1.5)
        for r in receivers:
            pattern = {"baresip": os.path.join(folder, "baresip", "dump", "*dec*.wav"),
                       "linphonec": r.record,
                       "TCKestPhone (our engine)": os.path.join(folder, "engine", "state", "call-*.wav")}[r.name]
            found = glob.glob(pattern)
            if not found:
                raise RuntimeError(f"{r.name} wrote no file of what it decodes ({pattern})")
            r.final = r.record or found[0]
            r.record = found[0]
        watcher = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "watch.py")] + [r.record for r in receivers],
                                   stdout=subprocess.PIPE, text=True)
        sender.join()
        time.sleep(0.5)
        watcher.terminate()
        watched = watcher.communicate()[0]
        with open(os.path.join(folder, "growth.txt"), "w") as out:
            out.write(watched)
        watcher = None
        # Our engine's own measures of its jitter buffer, one every 2 s while the call ran.
        for r in receivers:
            if r.name.startswith("TCKestPhone"):
                while r.process._read(time.monotonic() + 0.001):
                    pass
                r.jitter_buffer = [float(line.split()[1]) for line, _ in r.process.lines
                                   if line.startswith("jitter-buffer ")]
        # What each sink held before the calls end: our engine moves its file when the call ends.
        for r in receivers:
            shutil.copyfile(r.record, r.record + ".seen")
            r.record += ".seen"
        uac.bye(calls)
        time.sleep(0.5)
    finally:
        capture.running = False
        for speaker in speakers:
            if speaker.poll() is None:
                speaker.terminate()
            speaker.wait()
        if listener and listener.proc.poll() is None:
            listener.stop()
        if watcher:
            watcher.kill()
            watcher.wait()
        for r in receivers:
            r.stop()
        uac.sock.close()
        uac.rtp.close()

    growth = [[] for _ in receivers]
    for line in watched.splitlines():
        t, i, size = line.split()
        growth[int(i)].append((float(t), int(size)))
    results = []
    for index, (r, call) in enumerate(zip(receivers, calls)):
        first, last = growth[index][len(growth[index]) // 4], growth[index][-1]
        byte_rate = (last[1] - first[1]) / (last[0] - first[0])
        # Our engine's file says how many channels it has only once the call is over; it has what it was told.
        told = os.environ.get("MOUTHTOEAR_RECORDING_CHANNELS") if r.name.startswith("TCKestPhone") else None
        rate, channels, data, samples = read_wav(r.record, r.final, byte_rate, int(told) if told else None)
        wire = [capture.seen.get((call["rtp"][1], (1000 + s) & 0xFFFF)) for s in starts]
        delays = []
        if os.environ.get("MOUTHTOEAR_DEBUG"):
            print(r.name, codec.name, "wire", [round(w % 100, 3) if w else None for w in wire], file=sys.stderr)
        frame = channels * 2
        # (time written, samples in the file then) for each look that found it longer.
        writes = [(t, (size - data) // frame) for t, size in growth[index] if size > data]
        for onset in onsets(samples, rate):
            # The sink is fed at the codec's rate from one clock, so sample n left the decoder at a + n / rate.
            # No write can come before its samples were made, and the earliest write relative to its sample
            # count (a buffered writer's flushes land at every point of a block) gives a; looks within 4 s of
            # the onset, so that a slow drift of either clock does not matter.
            near = [t - n / rate for t, n in writes if abs(n - onset) < 4 * rate]
            if not near:
                continue
            emitted = min(near) + (onset + 1) / rate
            if os.environ.get("MOUTHTOEAR_DEBUG"):
                print("  onset", onset, "emitted", round(emitted % 100, 3), file=sys.stderr)
            # The burst it belongs to: the latest one that had crossed the wire before the onset was emitted.
            before = [w for w in wire if w is not None and w <= emitted]
            if before and emitted - before[-1] < args.every / 2:
                delays.append((emitted - before[-1]) * 1000.0)
        results.append((r.name, codec.name, delays, len([w for w in wire if w is not None]), rate, r.jitter_buffer))
    return results


# Said below the tables: how steady the far end was, and what our engine's log says of its playback buffer.
NOTES = []


def engine_backlog(folder):
    """The largest backlog our engine's playback (mediastreamer's PulseAudio writer) reported, from its log."""
    filled = []
    for log in glob.glob(os.path.join(folder, "engine", "state", "linphone*.log")):
        with open(log, errors="replace") as f:
            for line in f:
                m = re.search(r"\[MSPulseWrite\] of max \d+ ms (?:is|was) filled with (?:at least )?(\d+) ms", line)
                if m:
                    filled.append(int(m.group(1)))
    if not filled:
        return "Our engine's playback buffer reported no backlog."
    return (f"Our engine's playback buffer reported a backlog {len(filled)} times, the largest {max(filled)} ms "
            f"(median {statistics.median(filled):.0f}).")


def read_jitter_buffer(r):
    """Our engine's own measures of its jitter buffer, one every 2 s while the call ran."""
    while r.process._read(time.monotonic() + 0.001):
        pass
    return [float(line.split()[1]) for line, _ in r.process.lines if line.startswith("jitter-buffer ")]


def server_results(args, codec, receivers, calls, capture, listener, t0, starts, speakers, uac):
    """Both directions through the sound server, per receiver: (name, codec, ear delays, mouth delays, bursts sent
    by the far end, bursts spoken, jitter buffer)."""
    for r in receivers:
        if r.name.startswith("TCKestPhone"):
            r.jitter_buffer = read_jitter_buffer(r)
    for speaker in speakers:
        try:
            speaker.wait(5)
        except subprocess.TimeoutExpired:
            speaker.terminate()
    listener.stop()
    uac.bye(calls)
    time.sleep(0.5)
    back = sorted(capture.back.items(), key=lambda item: item[1][0])
    results = []
    rate = soundserver.RATE
    for index, (r, call) in enumerate(zip(receivers, calls)):
        wire = [capture.seen.get((call["rtp"][1], (1000 + s) & 0xFFFF)) for s in starts]
        wire = [(t, soundserver.tag_frequency(k)) for k, t in enumerate(wire)]
        samples, a = listener.heard(index)
        # What played before the far end started (a ring, the call's first moments) is not a burst.
        ear = [(a + i / rate, soundserver.tag_of(samples, i, rate))
               for i in soundserver.onsets(samples, rate, max(0, int((t0 + 1.0 - a) * rate)))]
        fed_samples, fed_a = listener.heard(len(receivers) + index)
        fed = [(fed_a + i / rate, soundserver.tag_of(fed_samples, i, rate))
               for i in soundserver.onsets(fed_samples, rate)]
        packets = [(key[1], t, payload) for key, (t, pt, payload) in back if key[0] == call["rtp"][1] and
                   pt == codec.pt]
        sent = soundserver.wire_onsets(codec, packets, codec.rate)
        if os.environ.get("MOUTHTOEAR_DEBUG"):
            show = lambda events: [(round(t % 100, 3), tag) for t, tag in events]
            print(r.name, codec.name, "wire", show(w for w in wire if w[0]), "ear", show(ear), "fed", show(fed),
                  "sent", show(sent), len(packets), "packets", file=sys.stderr)
        results.append((r.name, codec.name, soundserver.match(wire, ear), soundserver.match(fed, sent),
                        len([w for w, _ in wire if w is not None]), len(fed), r.jitter_buffer))
    return results


def print_table(header, table):
    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in
                                      enumerate(zip(r, widths))) + " |"
    print(fmt(header))
    print("|" + "|".join(":" + "-" * (w + 1) if i < 2 else "-" * (w + 1) + ":" for i, w in enumerate(widths)) + "|")
    for r in table:
        print(fmt(r))


def figures(delays, sent):
    if not delays:
        return [f"0/{sent}", "-", "-", "-", "-"]
    return [f"{len(delays)}/{sent}", f"{statistics.median(delays):.1f}", f"{percentile(delays, 0.95):.1f}",
            f"{min(delays):.1f}", f"{max(delays):.1f}"]


def print_server(rows):
    header = ("Receiver", "Codec", "Bursts", "Median ms", "p95 ms", "Min ms", "Max ms")
    print("Ear: from the far end's packet on lo to the receiver's output (its sink's monitor)\n")
    print_table(header, [(name, codec, *figures(ear, sent)) for name, codec, ear, _, sent, _, _ in rows])
    print("\nMouth: from the receiver's microphone (its feed's monitor) to its first loud packet on lo\n")
    print_table(header, [(name, codec, *figures(mouth, spoken)) for name, codec, _, mouth, _, spoken, _ in rows])
    for name, codec, _, _, _, _, jitter_buffer in rows:
        if jitter_buffer:
            print(f"\n{name}, {codec}: its jitter buffer held {statistics.median(jitter_buffer):.1f} ms (median of "
                  f"{len(jitter_buffer)} measures, {min(jitter_buffer):.1f}-{max(jitter_buffer):.1f})")
    for note in NOTES:
        print("\n" + note)
    return 0 if all(r[2] and r[3] for r in rows) else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--receiver", required=True, help="our engine's auto-answering, recording front end")
    parser.add_argument("--bursts", type=int, default=20)
    parser.add_argument("--every", type=float, default=2.0, help="seconds from one burst to the next")
    parser.add_argument("--burst-ms", type=int, default=100)
    parser.add_argument("--sip-port", type=int, default=5891, help="the far end's; receivers take +2, +4, +6")
    parser.add_argument("--rtp-base", type=int, default=45000)
    parser.add_argument("--codecs", default="PCMU,opus")
    parser.add_argument("--loss", default="0",
                        help="percent of the packets the far end leaves out, the same ones for every receiver; "
                             "several, comma-separated, run one after the other (e.g. 0,5)")
    parser.add_argument("--seed", type=int, default=1, help="of the packets left out")
    parser.add_argument("--only", help="comma-separated subset: engine,linphonec,baresip")
    parser.add_argument("--keep", help="keep configurations, logs and recordings in this folder")
    parser.add_argument("--audio", choices=("files", "server"), default="files",
                        help="server: every receiver plays and listens through a PulseAudio of the bench's own")
    parser.add_argument("--no-recording", action="store_true", help="with --audio server: our engine records not")
    parser.add_argument("--fragment-ms", type=float, default=5.0,
                        help="with --audio server: the fragment the monitors are read in")
    args = parser.parse_args()

    top = args.keep or tempfile.mkdtemp(prefix="vontel-mouthtoear-")
    os.makedirs(top, exist_ok=True)
    wanted = set((args.only or "engine,linphonec,baresip").split(","))
    rows = []
    server = None
    try:
        if args.audio == "server":
            server = soundserver.SoundServer(os.path.join(top, "pulse"))
            # Every receiver and tool started from here is a client of that server, baresip's ALSA plugin too.
            os.environ.update(server.env)
        losses = [float(x) for x in str(args.loss).split(",")]
        for name in args.codecs.split(","):
            for loss in losses:
                one = argparse.Namespace(**dict(vars(args), loss=loss))
                got = run_codec(one, Codec(name), top if loss == 0 else os.path.join(top, f"loss{loss:g}"), wanted,
                                server)
                # Under loss the codec's name says so, so one run can hold both.
                rows += [(r[0], r[1] + (f", {loss:g} % lost" if loss and len(losses) > 1 else ""), *r[2:])
                         for r in got]
    finally:
        if server:
            server.stop()
        if not args.keep:
            shutil.rmtree(top, ignore_errors=True)
    if server:
        return print_server(rows)

    header = ("Receiver", "Codec", "File rate", "Bursts", "Median ms", "p95 ms", "Min ms", "Max ms")
    table = []
    for name, codec, delays, sent, rate, _ in rows:
        if delays:
            table.append((name, codec, f"{rate}", f"{len(delays)}/{sent}", f"{statistics.median(delays):.1f}",
                          f"{percentile(delays, 0.95):.1f}", f"{min(delays):.1f}", f"{max(delays):.1f}"))
        else:
            table.append((name, codec, f"{rate}", f"0/{sent}", "-", "-", "-", "-"))
    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) if i < 2 else c.rjust(w) for i, (c, w) in
                                      enumerate(zip(r, widths))) + " |"
    print(fmt(header))
    print("|" + "|".join(":" + "-" * (w + 1) if i < 2 else "-" * (w + 1) + ":" for i, w in enumerate(widths)) + "|")
    for r in table:
        print(fmt(r))
    for name, codec, _, _, _, jitter_buffer in rows:
        if jitter_buffer:
            print(f"\n{name}, {codec}: its jitter buffer held {statistics.median(jitter_buffer):.1f} ms (median of "
                  f"{len(jitter_buffer)} measures, {min(jitter_buffer):.1f}-{max(jitter_buffer):.1f})")
    return 0 if all(r[2] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
