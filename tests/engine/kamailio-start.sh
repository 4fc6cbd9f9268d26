#!/bin/sh
# Starts Kamailio for the engine tests with its own configuration and files in DIR, on 127.0.0.1:PORT.
# Usage: kamailio-start.sh CONFIG DIR PORT [NAME=VALUE...] (further defines for the configuration)
set -eu
config="$1"; dir="$2"; port="$3"; shift 3
defines=""
for define in "$@"; do defines="$defines -A $define"; done
. "$(dirname "$0")/../support/fixture-lib.sh"
if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$dir/run"
cp "$config" "$dir/kamailio.cfg"
kamailio -f "$dir/kamailio.cfg" -P "$dir/kamailio.pid" -Y "$dir/run" -w "$dir" -E -DD -m 32 -M 4 \
  -A "SIP_PORT=$port" $defines > "$dir/kamailio.log" 2>&1 &
echo $! > "$dir/pid"
wait_for_udp "$dir/pid" "$dir/kamailio.log" "$port"
