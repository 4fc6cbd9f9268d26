#!/bin/sh
# Starts Kamailio as an authenticating outbound proxy (kamailio-proxy.cfg) in DIR on 127.0.0.1:PORT, relaying to
# the registrar on 127.0.0.1:REGISTRAR_PORT. Usage: kamailio-proxy-start.sh DIR PORT REGISTRAR_PORT [NAME=VALUE...]
# (further defines for the configuration)
set -eu
dir="$1"; port="$2"; registrar="$3"; shift 3
defines=""
for define in "$@"; do defines="$defines -A $define"; done
here="$(dirname "$0")"
. "$here/../support/fixture-lib.sh"
if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
rm -rf "$dir"
mkdir -p "$dir/run"
cp "$here/kamailio-proxy.cfg" "$dir/kamailio.cfg"
kamailio -f "$dir/kamailio.cfg" -P "$dir/kamailio.pid" -Y "$dir/run" -w "$dir" -E -DD -m 32 -M 4 \
  -A "SIP_PORT=$port" -A "REGISTRAR_PORT=$registrar" $defines > "$dir/kamailio.log" 2>&1 &
echo $! > "$dir/pid"
wait_for_udp "$dir/pid" "$dir/kamailio.log" "$port"
