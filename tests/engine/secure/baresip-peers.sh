#!/bin/sh
# Two baresip peers for the encryption tests, answering every call with a 1 kHz tone, files in DIR: "plain" on
# 127.0.0.1:5670 without any media encryption, and "srtp" on 127.0.0.1:5674 with its srtp module, SRTP (SDES)
# mandatory. Consoles on 5678 and 5679; RTP within 33920-33959.
# Usage: baresip-peers.sh start|stop DIR
set -eu
action="$1"; dir="$2"
. "$(dirname "$0")/../../support/fixture-lib.sh"

stop_peers() {
  for peer in plain srtp; do
    if [ -f "$dir/$peer/pid" ]; then kill "$(cat "$dir/$peer/pid")" 2>/dev/null || true; fi
    rm -f "$dir/$peer/pid"
  done
}

start_peer() {
  name="$1"; port="$2"; console="$3"; rtp="$4"; mediaenc="$5"
  peer="$dir/$name"
  mkdir -p "$peer"
  baresip_config "$peer" "$port" "$console" "$dir/tone.wav"
  printf 'rtp_ports\t\t%s\n' "$rtp" >> "$peer/config"
  if [ -n "$mediaenc" ]; then
    printf 'module\t\t\tsrtp.so\n' >> "$peer/config"
    mediaenc=";mediaenc=$mediaenc"
  fi
  echo "<sip:$name@127.0.0.1:$port>;regint=0;answermode=auto;audio_codecs=PCMU$mediaenc" > "$peer/accounts"
  baresip -f "$peer" -n 127.0.0.1 -v > "$peer/baresip.log" 2>&1 &
  echo $! > "$peer/pid"
  wait_for_udp "$peer/pid" "$peer/baresip.log" "$port"
}

case "$action" in
  start)
    stop_peers
    rm -rf "$dir"
    mkdir -p "$dir"
    sox -n -r 8000 -b 16 -c 1 "$dir/tone.wav" synth 120 sine 1000
    start_peer plain 5670 5678 33920-33939 ""
    start_peer srtp 5674 5679 33940-33959 srtp-mand
    ;;
  stop) stop_peers ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
