#!/usr/bin/env python3
"""Records sound-server sources (sinks' monitors) for the mouth-to-ear bench, all the same way.

usage: listen.py RATE FRAGMENT_MS OUT_PREFIX SOURCE...
For each SOURCE, OUT_PREFIX.N.raw gets its samples (S16LE, mono, RATE) and OUT_PREFIX.N.times one line
"TIME SAMPLES" per read: CLOCK_REALTIME when the read returned and how many samples the recording held before it.
A process of its own, one reader thread per source through libpulse-simple (ctypes lets go of the interpreter
while a read blocks), each asking for FRAGMENT_MS fragments, so every receiver's sink is heard with the same delay.
Ends on SIGTERM.
"""
import ctypes
import signal
import sys
import threading
import time

PA_STREAM_RECORD = 2
PA_SAMPLE_S16LE = 3


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [("maxlength", ctypes.c_uint32), ("tlength", ctypes.c_uint32), ("prebuf", ctypes.c_uint32),
                ("minreq", ctypes.c_uint32), ("fragsize", ctypes.c_uint32)]


lib = ctypes.CDLL("libpulse-simple.so.0")
lib.pa_simple_new.restype = ctypes.c_void_p
lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                              ctypes.POINTER(SampleSpec), ctypes.c_void_p, ctypes.POINTER(BufferAttr),
                              ctypes.POINTER(ctypes.c_int)]
lib.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
lib.pa_simple_free.argtypes = [ctypes.c_void_p]

rate, fragment_ms, prefix, sources = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4:]
running = True


def record(index, source):
    spec = SampleSpec(PA_SAMPLE_S16LE, rate, 1)
    fragment = int(rate * fragment_ms / 1000) * 2
    attr = BufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, fragment)
    error = ctypes.c_int()
    stream = lib.pa_simple_new(None, b"mouth-to-ear", PA_STREAM_RECORD, source.encode(), b"listen",
                               ctypes.byref(spec), None, ctypes.byref(attr), ctypes.byref(error))
    if not stream:
        sys.stderr.write(f"listen.py: cannot record {source}: error {error.value}\n")
        return
    buffer = ctypes.create_string_buffer(fragment)
    samples = 0
    times = []
    with open(f"{prefix}.{index}.raw", "wb") as raw:
        while running:
            if lib.pa_simple_read(stream, buffer, fragment, ctypes.byref(error)) < 0:
                break
            times.append((time.time(), samples))
            raw.write(buffer.raw)
            samples += fragment // 2
    lib.pa_simple_free(stream)
    with open(f"{prefix}.{index}.times", "w") as out:
        out.write("".join(f"{t:.6f} {n}\n" for t, n in times))


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)
threads = [threading.Thread(target=record, args=(i, s)) for i, s in enumerate(sources)]
for t in threads:
    t.start()
print("listening", flush=True)
for t in threads:
    t.join()
