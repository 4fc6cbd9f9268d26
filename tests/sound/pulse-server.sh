#!/bin/sh
# A PulseAudio server of the tests' own, in DIR, standing in for an operator's desktop: a "Headset" sink and its
# microphone ("Headset Microphone", fed through the "MicFeed" sink: play into micfeed to speak into it) and a
# "Speakers" sink; the headset is the server's default. Clients reach it with PULSE_SERVER=unix:DIR/native.
# Usage: pulse-server.sh start DIR | stop DIR
set -eu
action="$1"; dir="$2"

stop_server() {
  [ -f "$dir/pid" ] || return 0
  pid="$(cat "$dir/pid")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/pid"
}

case "$action" in
  start)
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    cat > "$dir/default.pa" <<PA
load-module module-null-sink sink_name=headset sink_properties=device.description=Headset
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=micfeed sink_properties=device.description=MicFeed
load-module module-remap-source master=micfeed.monitor source_name=headsetmic source_properties='device.description="Headset Microphone"'
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-sink headset
set-default-source headsetmic
PA
    # Its own runtime and home folders: no desktop session, D-Bus or other server is touched.
    XDG_RUNTIME_DIR="$dir" HOME="$dir" pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 \
      --disallow-exit --disallow-module-loading=no --use-pid-file=no --log-target=stderr > "$dir/pulse.log" 2>&1 &
    echo $! > "$dir/pid"
    for _ in $(seq 100); do
      if PULSE_SERVER="unix:$dir/native" pactl info > /dev/null 2>&1; then exit 0; fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    cat "$dir/pulse.log" >&2
    exit 1
    ;;
  stop) stop_server ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
