#!/usr/bin/env python3
"""Where a program's CPU goes, from the perf recordings that answer.py --perf and the six-calls bench leave.

usage: profile.py FOLDER
For each KEY.data (perf record -e task-clock --call-graph dwarf) and KEY.calls (name, what the figures are divided
by, and for the six calls the unit and the process id) in FOLDER, prints one table: the CPU milliseconds per call
(or call-minute) of each step, told by the functions on each sample's stack (the first row whose functions appear
anywhere in it takes the sample), one of the shared libraries where the samples were taken, and for the six calls
one of the main thread against the others.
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


# Six recorded calls, five of them held: what each call's media thread and the main thread spend their time on.
SIX_OURS_STEPS = [
    ("ZRTP context iterated in each stream (no ZRTP negotiated)", ["bzrtp_", "ms_zrtp_"]),
    ("media threads sleeping and waking (each 10 ms tick, worker queues)",
     ["clock_nanosleep", "__nanosleep", "ortp_sleep", "futex", "pthread_cond"]),
    ("RTP and RTCP sent", ["sendto", "sendmsg", "rtp_session_sendm", "rtp_session_rtcp_send", "rtcp_"]),
    ("RTP received (held calls: polled, nothing there)", ["recvfrom", "recvmsg", "rtp_session_recv"]),
    ("WAV recording written", ["__libc_write", "vfs_write", "ms_async_writer"]),
    ("rest of the media graph (jitter buffer, G.711, mixer, volume, PLC, ticker)",
     ["ms_filter_process", "ms_ticker", "ms_u_box", "ms_bitrate", "msgb_", "allocb", "freemsg", "ms_queue",
      "libmediastreamer", "libortp"]),
    ("SIP core turns (linphone_core_iterate)", ["linphone_core_iterate", "CoreLoop"]),
    ("window and Qt", ["Qt", "QWidget", "QWindow", "QPainter", "QObject", "QEvent", "g_main"]),
]

SIX_BARESIP_STEPS = [
    ("audio threads sleeping and waking for each 20 ms packet", ["clock_nanosleep", "__nanosleep", "sys_msleep",
                                                                 "usleep"]),
    ("RTP and RTCP sent", ["sendto", "sendmsg", "rtp_send", "udp_send"]),
    ("RTP received", ["recvfrom", "recvmsg", "udp_read"]),
    ("WAV recording written (sndfile)", ["sf_write", "__libc_write", "vfs_write"]),
    ("rest of the audio path (G.711, buffers)", ["aubuf", "g711", "auframe", "aufile", "ausrc", "auplay"]),
    ("SIP and the main loop", ["re_main", "sip_", "fd_poll", "epoll"]),
]


def samples(data):
    """Yields (thread id, nanoseconds of CPU, [(function, library), ...] leaf first) per sample."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "tid,period,ip,sym,dso"], capture_output=True,
                          text=True, errors="replace").stdout
    tid, period, stack = None, None, []
    frame = re.compile(r"^\s+[0-9a-f]+\s+(.*?)\s+\((.*)\)$")
    for line in text.splitlines() + [""]:
        if not line.strip():
            if period is not None:
                yield tid, period, stack
            tid, period, stack = None, None, []
        elif period is None:
            tid, period = (int(field) for field in line.split()[:2])
        else:
            m = frame.match(line)
            if m:
                stack.append((re.sub(r"\+0x[0-9a-f]+$", "", m.group(1)), os.path.basename(m.group(2))))


def table(data, calls, unit, steps, main_pid):
    by_step = collections.Counter()
    by_library = collections.Counter()
    by_thread = collections.Counter()
    total = 0
    for tid, period, stack in samples(data):
        total += period
        by_thread["main thread" if tid == main_pid else "other threads"] += period
        # Functions and, for the libraries without symbols for their own functions, the libraries.
        names = [f for f, _ in stack] + [lib for _, lib in stack]
        step = next((label for label, keys in steps if any(k in n for n in names for k in keys)), "other")
        by_step[step] += period
        # An inlined frame names no library: the sample counts for the first frame that does.
        by_library[next((lib for _, lib in stack if lib != "inlined"), "?")] += period

    def ms(ns):
        return ns / 1e6 / calls

    print("| Step | CPU ms per %s | Share |" % unit)
    print("|---|---:|---:|")
    for label in [label for label, _ in steps] + ["other"]:
        if by_step[label]:
            print("| %s | %.2f | %.0f %% |" % (label, ms(by_step[label]), 100.0 * by_step[label] / total))
    print("| all | %.2f | 100 %% |" % ms(total))
    print()
    print("| Library the sample was in | CPU ms per %s | Share |" % unit)
    print("|---|---:|---:|")
    for library, ns in by_library.most_common(10):
        print("| %s | %.2f | %.0f %% |" % (library, ms(ns), 100.0 * ns / total))
    print()
    if main_pid:
        print("| Thread | CPU ms per %s | Share |" % unit)
        print("|---|---:|---:|")
        for thread in ("main thread", "other threads"):
            print("| %s | %.2f | %.0f %% |" % (thread, ms(by_thread[thread]), 100.0 * by_thread[thread] / total))
        print()


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".calls"):
            continue
        key = name[:-len(".calls")]
        with open(os.path.join(folder, name)) as f:
            fields = f.read().strip().split("\t")
        title, divisor = fields[0], float(fields[1])
        unit = fields[2] if len(fields) > 2 else "call"
        main_pid = int(fields[3]) if len(fields) > 3 else None
        if unit == "call":
            print("**%s**, %d answered calls profiled:" % (title, divisor))
            steps = BARESIP_STEPS if key == "baresip" else ENGINE_STEPS
        else:
            print("**%s**, six calls profiled over %.1f call-minutes:" % (title, divisor))
            steps = SIX_BARESIP_STEPS if key == "baresip" else SIX_OURS_STEPS
        print()
        table(os.path.join(folder, key + ".data"), divisor, unit, steps, main_pid)
    return 0


if __name__ == "__main__":
    sys.exit(main())
