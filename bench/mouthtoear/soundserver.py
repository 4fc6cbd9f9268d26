"""The mouth-to-ear bench through a sound server: a PulseAudio of the bench's own with one output and one microphone
per receiver, what each output played and each microphone was fed (recorded from the sinks' monitors by listen.py),
and the receivers' own RTP decoded back into sound to find a burst on the wire.
"""
import audioop
import ctypes
import math
import os
import statistics
import struct
import subprocess
import sys
import threading
import time
import wave

RATE = 48000
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


class SoundServer:
    """PulseAudio in folder (tests/sound/pulse-server.sh), with per receiver KEY: a null sink ear_KEY ("EarKEY",
    what it plays), a null sink feed_KEY that the bench plays into, and a remap of its monitor, the source mic_KEY
    ("MicKEY", what it hears). All at 48 kHz mono, so the monitors are read without resampling."""

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{folder}/native")
        subprocess.run(["sh", os.path.join(ROOT, "tests", "sound", "pulse-server.sh"), "start", folder], check=True)

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, check=True, capture_output=True, text=True).stdout

    def add(self, key):
        spec = [f"rate={RATE}", "channels=1"]
        self.pactl("load-module", "module-null-sink", f"sink_name=ear_{key}",
                   f"sink_properties=device.description=Ear{key}", *spec)
        self.pactl("load-module", "module-null-sink", f"sink_name=feed_{key}",
                   f"sink_properties=device.description=Feed{key}", *spec)
        self.pactl("load-module", "module-remap-source", f"master=feed_{key}.monitor", f"source_name=mic_{key}",
                   f"source_properties=device.description=Mic{key}")
        return f"Ear{key}", f"Mic{key}"

    def stop(self):
        subprocess.run(["sh", os.path.join(ROOT, "tests", "sound", "pulse-server.sh"), "stop", self.folder])


# Burst k sounds at TAGS[k % 10] Hz: a burst heard seconds late (a playback backlog) is told from the next one.
TAGS = [600 + 100 * n for n in range(10)]


def tag_frequency(k):
    return TAGS[k % len(TAGS)]


def tag_of(samples, onset, rate):
    """The tag frequency of the burst starting at onset, from the spacing of its rising zero crossings in the
    40 ms from 5 ms in (gaps longer than 2 ms, where a playback buffer dropped part of the burst, left out); None if
    no tag is within 40 Hz."""
    window = samples[onset + rate // 200:onset + rate // 200 + rate // 25]
    rising = [i for i in range(1, len(window)) if window[i - 1] < 0 <= window[i]]
    periods = [b - a for a, b in zip(rising, rising[1:]) if b - a <= rate // 500]
    if len(periods) < 5:
        return None
    hz = rate / (sum(periods) / len(periods))
    nearest = min(TAGS, key=lambda t: abs(t - hz))
    return nearest if abs(nearest - hz) < 40 else None


def match(causes, effects, limit=10.0):
    """Delays in ms: each effect (time, tag) back to the latest cause with its tag before it, within limit s."""
    delays = []
    for effect, tag in effects:
        before = [c for c, t in causes if c is not None and t == tag and c <= effect]
        if tag is not None and before and effect - before[-1] < limit:
            delays.append((effect - before[-1]) * 1000.0)
    return delays


def write_bursts(path, bursts, first_s, every_s, burst_ms, seconds):
    """A 48 kHz mono WAV of silence with a tagged burst every every_s from first_s: what the bench says into a
    microphone."""
    total = int(seconds * RATE)
    data = bytearray(2 * total)
    for k in range(bursts):
        tone = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * tag_frequency(k) * j / RATE)))
                        for j in range(RATE * burst_ms // 1000))
        start = int((first_s + k * every_s) * RATE)
        if start + len(tone) // 2 > total:
            break
        data[2 * start:2 * start + len(tone)] = tone
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(data))


class Listener:
    """listen.py over some sources; after stop(), heard(i) gives what source i carried and when."""

    def __init__(self, prefix, sources, env, fragment_ms):
        self.prefix = prefix
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "listen.py"), str(RATE), str(fragment_ms),
                                      prefix] + sources, env=env, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "listening":
            raise RuntimeError("listen.py did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)

    def heard(self, index):
        """(samples, a): sample n reached the monitor at a + n / RATE (CLOCK_REALTIME). A monitor is fed when its
        sink renders, at the server's clock, so a is the earliest read time less the samples before that read."""
        with open(f"{self.prefix}.{index}.raw", "rb") as f:
            body = f.read()
        samples = struct.unpack(f"<{len(body) // 2}h", body[:len(body) - len(body) % 2])
        a = None
        with open(f"{self.prefix}.{index}.times") as f:
            for line in f:
                t, n = line.split()
                a = min(a if a is not None else math.inf, float(t) - int(n) / RATE)
        return samples, a


def onsets(samples, rate, skip=0, floor=500):
    """Sample index of each burst's first loud sample: above a quarter of the peak after 0.5 s of quiet."""
    samples = samples[skip:]
    peak = max((abs(s) for s in samples), default=0)
    if peak < floor:
        return []
    limit = peak // 4
    found, last = [], -rate
    for i, s in enumerate(samples):
        if abs(s) > limit:
            if i - last > rate // 2:
                found.append(i + skip)
            last = i
    return found


class Decoder:
    """What a receiver sent, as sound: G.711 by table, Opus through libopus."""

    def __init__(self, codec):
        self.codec = codec
        if codec.name != "PCMU":
            lib = ctypes.CDLL("libopus.so.0")
            lib.opus_decoder_create.restype = ctypes.c_void_p
            lib.opus_decode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p,
                                        ctypes.c_int, ctypes.c_int]
            error = ctypes.c_int()
            self.state = lib.opus_decoder_create(48000, 1, ctypes.byref(error))
            self.lib = lib

    def decode(self, payload):
        if self.codec.name == "PCMU":
            return struct.unpack(f"<{len(payload)}h", audioop.ulaw2lin(payload, 2))
        out = (ctypes.c_int16 * 5760)()
        n = self.lib.opus_decode(self.state, payload, len(payload), out, 5760, 0)
        return tuple(out[:max(n, 0)])


def wire_onsets(codec, packets, rate):
    """From a receiver's packets [(seq, time, payload)] in order: (crossing time, tag) of each packet that carries
    a burst's first loud sample."""
    decoder = Decoder(codec)
    samples, owner = [], []
    for index, (_, _, payload) in enumerate(packets):
        pcm = decoder.decode(payload)
        samples.extend(pcm)
        owner.extend([index] * len(pcm))
    return [(packets[owner[i]][1], tag_of(samples, i, rate)) for i in onsets(samples, rate)]


class StreamLatencies(threading.Thread):
    """What the server holds of each playback stream (its "Buffer Latency"), by the sink it plays on, looked at
    every half second: a backlog that builds up in the server shows here, one in the client does not."""

    def __init__(self, env):
        super().__init__(daemon=True)
        self.env = env
        self.held = {}
        self.running = True

    def run(self):
        while self.running:
            sinks = {}
            text = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env, capture_output=True,
                                  text=True).stdout
            for line in text.splitlines():
                fields = line.split("\t")
                sinks[fields[0]] = fields[1]
            sink = None
            text = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True,
                                  text=True).stdout
            for line in text.splitlines():
                line = line.strip()
                if line.startswith("Sink:"):
                    sink = sinks.get(line.split()[1])
                elif line.startswith("Buffer Latency:") and sink:
                    self.held.setdefault(sink, []).append(int(line.split()[2]) / 1000.0)
            time.sleep(0.5)

    def summary(self, sink):
        values = self.held.get(sink)
        if not values:
            return "-"
        return f"{statistics.median(values):.0f} ms (max {max(values):.0f})"
