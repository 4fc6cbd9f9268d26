#!/bin/sh
# Runs a test inside a network namespace of its own whose only interface is its loopback, so the packet filter the
# test sets up touches nothing else on the machine. Without root there is no namespace: the test runs as it is and
# skips what needs one.
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
exec unshare --net -- sh -c 'ip link set lo up && VONTEL_PRIVATE_NET=1 exec "$@"' private-net "$@"
