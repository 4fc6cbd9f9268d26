#!/bin/sh
# Starts baresip for the engine tests: its own config in DIR, on 127.0.0.1:PORT, answering every call,
# sending a 1 kHz tone, with a command console on CONSOLE_PORT. Usage: baresip-start.sh DIR PORT CONSOLE_PORT
set -eu
dir="$1"; port="$2"; console="$3"
if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$dir/received"
sox -n -r 8000 -b 16 -c 1 "$dir/tone.wav" synth 120 sine 1000
cat > "$dir/config" <<CONFIG
sip_listen		127.0.0.1:$port
audio_source		aufile,$dir/tone.wav
audio_player		aufile,$dir/unused.wav
module_path		/usr/lib/baresip/modules
module			g711.so
module			aufile.so
module			sndfile.so
module			cons.so
module_app		account.so
module_app		menu.so
cons_listen		127.0.0.1:$console
snd_path		$dir/received
dtmf_mode		rtpevent
CONFIG
echo "<sip:bare@127.0.0.1:$port>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA" > "$dir/accounts"
baresip -f "$dir" -n 127.0.0.1 -v > "$dir/baresip.log" 2>&1 &
echo $! > "$dir/pid"
# Ready once its SIP port is bound.
i=0
while ! ss -lun | grep -q "127.0.0.1:$port "; do
  i=$((i + 1))
  if [ "$i" -gt 100 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    cat "$dir/baresip.log" >&2
    exit 1
  fi
  sleep 0.1
done
