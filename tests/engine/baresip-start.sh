#!/bin/sh
# Starts baresip for the engine tests: its own config in DIR, on 127.0.0.1:PORT, answering every call,
# sending a 1 kHz tone, with a command console on CONSOLE_PORT. Usage: baresip-start.sh DIR PORT CONSOLE_PORT
set -eu
dir="$1"; port="$2"; console="$3"
. "$(dirname "$0")/../support/fixture-lib.sh"
if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$dir"
sox -n -r 8000 -b 16 -c 1 "$dir/tone.wav" synth 120 sine 1000
baresip_config "$dir" "$port" "$console" "$dir/tone.wav"
echo "<sip:bare@127.0.0.1:$port>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA" > "$dir/accounts"
baresip -f "$dir" -n 127.0.0.1 -v > "$dir/baresip.log" 2>&1 &
echo $! > "$dir/pid"
# Ready once its SIP port is bound.
wait_for_udp "$dir/pid" "$dir/baresip.log" "$port"
