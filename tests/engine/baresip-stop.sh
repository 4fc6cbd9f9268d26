#!/bin/sh
# Stops the baresip that baresip-start.sh started in DIR. Usage: baresip-stop.sh DIR
dir="$1"
[ -f "$dir/pid" ] || exit 0
kill "$(cat "$dir/pid")" 2>/dev/null || true
rm -f "$dir/pid"
