#!/bin/sh
# Stops the Kamailio that kamailio-start.sh started in DIR. Usage: kamailio-stop.sh DIR
dir="$1"
[ -f "$dir/pid" ] || exit 0
kill "$(cat "$dir/pid")" 2>/dev/null || true
rm -f "$dir/pid"
