#!/usr/bin/env python3
"""Watches files grow: prints "TIME INDEX SIZE" (CLOCK_REALTIME, seconds) each time one of them gets longer.

A process of its own, so that the bench's sending and capturing never delay a look at the files. Ends on SIGTERM.
"""
import os
import signal
import sys
import time

paths = sys.argv[1:]
sizes = [-1] * len(paths)
running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)
out = []
while running:
    for i, path in enumerate(paths):
        try:
            size = os.stat(path).st_size
        except FileNotFoundError:
            continue
        if size != sizes[i]:
            sizes[i] = size
            out.append(f"{time.time():.6f} {i} {size}\n")
    time.sleep(0.0002)
sys.stdout.write("".join(out))
