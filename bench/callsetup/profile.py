#!/usr/bin/env python3
"""Where a callee's CPU goes per answered call, from the perf recordings that answer.py --perf leaves.

usage: profile.py FOLDER
For each KEY.data (perf record -e task-clock --call-graph dwarf) and KEY.calls (name, calls covered) in FOLDER,
prints one table: the CPU milliseconds per call of each step, told by the functions on each sample's stack (the
first row whose functions appear anywhere in it takes the sample), and one of the shared libraries where the
samples were taken.
"""
import collections
import os
import re
import subprocess
import sys

# Our engine (liblinphone, belle-sip, mediastreamer): steps of one auto-answered call, most specific first.
ENGINE_STEPS = [
    ("SIP parsing (belle-sip's ANTLR parser: INVITE, ACK, BYE)",
     ["belle_sip_message_parse_raw", "belle_sip_channel_parse_stream"]),
    ("ZRTP context made for each audio stream (no ZRTP is negotiated)", ["initZrtp", "bzrtp_", "ms_zrtp_"]),
    ("audio stream start: filter graph, RTP session, ticker thread", ["audio_stream_start_from_io"]),
    ("audio stream stop and free", ["audio_stream_stop", "MS2AudioStream::stop", "StreamsGroup::stop"]),
    ("new call: call object, offer/answer, local SDP",
     ["makeLocalMediaDescription", "linphone_call_new_incoming", "processBodyForInvite", "OfferAnswer",
      "MediaSession::configure"]),
    ("answering (rest of accept: 200 OK, stream set-up)", ["MediaSession::accept", "startAccept"]),
    ("call end (rest of BYE handling, call released)", ["terminate", "Released", "processRequestBye",
                                                         "CallSession::iterate", "linphone_call_unref"]),
    ("engine turns on the loop's timer during the call", ["CoreLoop::onTimer"]),
    ("rest of SIP handling (transactions, dialogs, sending)", ["belle_sip_", "Sal", "sal_"]),
    ("rest of liblinphone and the engine", ["Linphone", "linphone_", "TCKestPhone", "CoreLoop"]),
]

# baresip (libre): the same steps where its functions tell them.
BARESIP_STEPS = [
    ("SIP parsing (libre's sip_msg_decode)", ["sip_msg_decode"]),
    ("SDP offer/answer", ["sdp_decode", "sdp_encode"]),
    ("audio start and stop (aufile thread, RTP)", ["audio_start", "audio_stop", "aufile", "rtp_"]),
    ("rest of SIP handling", ["sip_", "sipsess_"]),
]


def samples(data):
    """Yields (nanoseconds of CPU, [(function, library), ...] leaf first) per sample."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "period,ip,sym,dso"], capture_output=True,
                          text=True, errors="replace").stdout
    period, stack = None, []
    frame = re.compile(r"^\s+[0-9a-f]+\s+(.*?)\s+\((.*)\)$")
    for line in text.splitlines() + [""]:
        if not line.strip():
            if period is not None:
                yield period, stack
            period, stack = None, []
        elif period is None:
            period = int(line.split()[0])
        else:
            m = frame.match(line)
            if m:
                stack.append((re.sub(r"\+0x[0-9a-f]+$", "", m.group(1)), os.path.basename(m.group(2))))


def table(data, calls, steps):
    by_step = collections.Counter()
    by_library = collections.Counter()
    total = 0
    for period, stack in samples(data):
        total += period
        names = [f for f, _ in stack]
        step = next((label for label, keys in steps if any(k in n for n in names for k in keys)), "other")
        by_step[step] += period
        # An inlined frame names no library: the sample counts for the first frame that does.
        by_library[next((lib for _, lib in stack if lib != "inlined"), "?")] += period

    def ms(ns):
        return ns / 1e6 / calls

    print("| Step | CPU ms per call | Share |")
    print("|---|---:|---:|")
    for label in [label for label, _ in steps] + ["other"]:
        if by_step[label]:
            print("| %s | %.2f | %.0f %% |" % (label, ms(by_step[label]), 100.0 * by_step[label] / total))
    print("| all | %.2f | 100 %% |" % ms(total))
    print()
    print("| Library the sample was in | CPU ms per call | Share |")
    print("|---|---:|---:|")
    for library, ns in by_library.most_common(10):
        print("| %s | %.2f | %.0f %% |" % (library, ms(ns), 100.0 * ns / total))
    print()


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".calls"):
            continue
        key = name[:-len(".calls")]
        with open(os.path.join(folder, name)) as f:
            title, calls = f.read().strip().rsplit("\t", 1)
        print("**%s**, %s answered calls profiled:" % (title, calls))
        print()
        table(os.path.join(folder, key + ".data"), int(calls), BARESIP_STEPS if key == "baresip" else ENGINE_STEPS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
