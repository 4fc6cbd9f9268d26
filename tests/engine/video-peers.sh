#!/bin/sh
# The far ends of the video tests: two baresip instances on 127.0.0.1, each in its own folder, answering every call on
# its own and taking console commands over UDP.
#   plain  sip:3001@127.0.0.1:5630, console 5632: audio only (no video module), sends a 1000 Hz tone;
#   video  sip:3002@127.0.0.1:5634, console 5636: VP8 with baresip's generated picture (fakevideo) as its camera,
#          sends a 1700 Hz tone; "/snapshot_recv FILE" saves what it receives as a PNG.
#   video-peers.sh start DIR
#   video-peers.sh stop DIR
# RTP: plain 33550-33574, video 33575-33599 (baresip takes audio and video from one range).
set -eu
action="$1"; dir="$2"
. "$(dirname "$0")/../support/fixture-lib.sh"

stop() {
  for peer in plain video; do
    if [ -f "$dir/$peer/pid" ]; then
      pid="$(cat "$dir/$peer/pid")"
      kill "$pid" 2>/dev/null || true
      # Gone before its ports are asked for again.
      i=0
      while kill -0 "$pid" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && [ "$i" -lt 50 ]; do
        i=$((i + 1))
        sleep 0.1
      done
      rm -f "$dir/$peer/pid"
    fi
  done
}

# start_peer NAME USER SIP_PORT CONSOLE_PORT RTP_RANGE TONE_HZ [APP...]
start_peer() {
  peer="$dir/$1"; user="$2"; sip="$3"; console="$4"; rtp="$5"; tone="$6"
  shift 6
  mkdir -p "$peer"
  sox -n -r 8000 -b 16 -c 1 "$peer/tone.wav" synth 300 sine "$tone" vol 0.5
  baresip_config "$peer" "$sip" "$console" "$peer/tone.wav" "$@"
  printf 'rtp_ports\t\t%s\n' "$rtp" >> "$peer/config"
  if [ "${1:-}" = snapshot ]; then
    printf 'module\t\t\tvp8.so\nmodule\t\t\tfakevideo.so\n' >> "$peer/config"
    printf 'video_source\t\tfakevideo,nil\nvideo_display\t\tfakevideo,nil\n' >> "$peer/config"
    printf 'video_size\t\t352x288\nvideo_fps\t\t15\n' >> "$peer/config"
  fi
  echo "<sip:$user@127.0.0.1:$sip>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA" > "$peer/accounts"
  # A TCP port of the last run's peer can linger for a moment after it ended: baresip then gives up at once, and is
  # started again.
  tries=0
  while :; do
    baresip -f "$peer" -n 127.0.0.1 -v > "$peer/baresip.log" 2>&1 &
    echo $! > "$peer/pid"
    if wait_for_udp "$peer/pid" "$peer/baresip.log" "$sip" "$console" 2>/dev/null; then
      i=0
      while kill -0 "$(cat "$peer/pid")" 2>/dev/null && ! grep -q "baresip is ready" "$peer/baresip.log" && [ "$i" -lt 100 ]; do
        i=$((i + 1))
        sleep 0.1
      done
      kill -0 "$(cat "$peer/pid")" 2>/dev/null && grep -q "baresip is ready" "$peer/baresip.log" && return 0
    fi
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
      cat "$peer/baresip.log" >&2
      ss -tanp >&2
      stop
      exit 1
    fi
    sleep 1
  done
}

case "$action" in
  start)
    stop
    rm -rf "$dir"
    mkdir -p "$dir"
    start_peer plain 3001 5630 5632 33550-33574 1000
    # With the snapshot module it also gets baresip's VP8 and its generated picture as camera and display.
    start_peer video 3002 5634 5636 33575-33599 1700 snapshot
    ;;
  stop)
    stop
    ;;
esac
