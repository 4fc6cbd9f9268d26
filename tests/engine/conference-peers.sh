#!/bin/sh
# The far ends of the conference tests: two baresip instances on 127.0.0.1, each in its own folder, answering
# every call on its own, sending its own tone and writing what it decodes into its "received" folder.
#   conference-peers.sh start DIR    peers a (SIP 5320, console 5326, 700 Hz) and b (SIP 5323, console 5327, 1300 Hz)
#   conference-peers.sh stop DIR
# RTP 31000-31099 (baresip also takes SIP port + 1 for TCP).
set -eu
action="$1"; dir="$2"
. "$(dirname "$0")/../support/fixture-lib.sh"

# A peer told to stop with a call up waits for its BYE to be answered: it is given a moment, then killed, so that
# its ports are free for the next start.
stop() {
  for peer in a b; do
    if [ -f "$dir/$peer/pid" ]; then
      pid="$(cat "$dir/$peer/pid")"
      kill "$pid" 2>/dev/null || true
      i=0
      while kill -0 "$pid" 2>/dev/null && ! grep -qs '^State:.*Z' "/proc/$pid/status" && [ "$i" -lt 20 ]; do
        i=$((i + 1))
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$peer/pid"
    fi
  done
}

# start_peer NAME SIP_PORT CONSOLE_PORT RTP_RANGE TONE_HZ
start_peer() {
  peer="$dir/$1"
  mkdir -p "$peer"
  sox -n -r 8000 -b 16 -c 1 "$peer/tone.wav" synth 600 sine "$5" vol 0.25
  baresip_config "$peer" "$2" "$3" "$peer/tone.wav"
  printf 'rtp_ports\t\t%s\n' "$4" >> "$peer/config"
  echo "<sip:$1@127.0.0.1:$2>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA" > "$peer/accounts"
  baresip -f "$peer" -n 127.0.0.1 -v > "$peer/baresip.log" 2>&1 &
  echo $! > "$peer/pid"
  wait_for_udp "$peer/pid" "$peer/baresip.log" "$2" "$3" || { stop; exit 1; }
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    start_peer a 5320 5326 31000-31049 700
    start_peer b 5323 5327 31050-31099 1300
    ;;
  stop)
    stop
    ;;
esac
