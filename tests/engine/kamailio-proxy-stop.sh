#!/bin/sh
# Stops the proxy that kamailio-proxy-start.sh started in DIR. Usage: kamailio-proxy-stop.sh DIR
exec "$(dirname "$0")/kamailio-stop.sh" "$1"
