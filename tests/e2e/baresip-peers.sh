#!/bin/sh
# The far ends of the end-to-end tests: two baresip instances on 127.0.0.1, each in its own folder, answering every
# call on its own, sending a tone of its own (a: 1000 Hz, b: 1700 Hz, so a recording shows whose voice it holds),
# writing what it decodes into DIR/PEER/received and taking console commands over UDP. The first one's contact is the window
# of the text-message test, so its "/message" goes there.
#   baresip-peers.sh start DIR
#   baresip-peers.sh stop DIR
# Ports: SIP 5290 and 5293 (baresip also takes the next port for TCP), consoles 5296 and 5297, RTP 29000-29099.
set -eu
action="$1"; dir="$2"
. "$(dirname "$0")/../support/fixture-lib.sh"

stop() {
  for peer in a b; do
    if [ -f "$dir/$peer/pid" ]; then
      kill "$(cat "$dir/$peer/pid")" 2>/dev/null || true
      rm -f "$dir/$peer/pid"
    fi
  done
}

# start_peer NAME USER SIP_PORT CONSOLE_PORT RTP_RANGE CONTACT TONE_HZ
start_peer() {
  peer="$dir/$1"
  mkdir -p "$peer"
  sox -n -r 8000 -b 16 -c 1 "$peer/tone.wav" synth 300 sine "$7" vol 0.5
  baresip_config "$peer" "$3" "$4" "$peer/tone.wav" contact
  printf 'rtp_ports\t\t%s\n' "$5" >> "$peer/config"
  echo "<sip:$2@127.0.0.1:$3>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA" > "$peer/accounts"
  echo "\"Operador\" <$6>" > "$peer/contacts"
  baresip -f "$peer" -n 127.0.0.1 -v > "$peer/baresip.log" 2>&1 &
  echo $! > "$peer/pid"
  wait_for_udp "$peer/pid" "$peer/baresip.log" "$3" "$4" || { stop; exit 1; }
}

ports_taken() {
  ss -lun | grep -qE "127\.0\.0\.1:(5290|5293|5296|5297) "
}

case "$action" in
  start)
    stop
    # The ports are fixed: another build's run of these tests waits for this one to end, and the other way round.
    i=0
    while ports_taken; do
      i=$((i + 1))
      if [ "$i" -gt 480 ]; then
        echo "baresip ports 5290-5297 stay in use" >&2
        exit 1
      fi
      sleep 0.5
    done
    rm -rf "$dir"
    mkdir -p "$dir"
    start_peer a 2001 5290 5296 29000-29049 "sip:op1@127.0.0.1:5265" 1000
    start_peer b 2002 5293 5297 29050-29099 "sip:op1@127.0.0.1:5265" 1700
    ;;
  stop)
    stop
    ;;
esac
