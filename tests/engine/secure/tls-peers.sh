#!/bin/sh
# The TLS side of the encryption tests, files in DIR: a throw-away CA and certificates (make-certificates.sh, in
# DIR/certificates) and a Kamailio registrar on 127.0.0.1 with TLS on 5651 (certificate from that CA), TLS on 5653
# (certificate from another CA) and UDP on 5652. Usage: tls-peers.sh start|stop DIR
set -eu
action="$1"; dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../support/fixture-lib.sh"

stop_kamailio() {
  if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
  rm -f "$dir/pid"
}

case "$action" in
  start)
    stop_kamailio
    rm -rf "$dir"
    mkdir -p "$dir/run"
    "$here/make-certificates.sh" "$dir/certificates"
    certs="$dir/certificates"
    cat > "$dir/tls.cfg" <<CFG
[server:default]
method = TLSv1.2+
certificate = $certs/server.pem
private_key = $certs/server.key
verify_certificate = no
require_certificate = no

[server:127.0.0.1:5653]
method = TLSv1.2+
certificate = $certs/foreign.pem
private_key = $certs/foreign.key
verify_certificate = no
require_certificate = no

[client:default]
verify_certificate = no
require_certificate = no
CFG
    sed "s|@DIR@|$dir|" "$here/kamailio-tls.cfg" > "$dir/kamailio.cfg"
    kamailio -f "$dir/kamailio.cfg" -P "$dir/kamailio.pid" -Y "$dir/run" -w "$dir" -E -DD -m 64 -M 8 \
      > "$dir/kamailio.log" 2>&1 &
    echo $! > "$dir/pid"
    wait_for_udp "$dir/pid" "$dir/kamailio.log" 5652
    # The TLS listeners open with the UDP one; give them the same wait.
    tries=0
    while ! ss -ltn | grep -q "127.0.0.1:5653 "; do
      tries=$((tries + 1))
      if [ "$tries" -gt 100 ]; then cat "$dir/kamailio.log" >&2; exit 1; fi
      sleep 0.1
    done
    ;;
  stop) stop_kamailio ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
