#!/usr/bin/env bash
# A throw-away PostgreSQL for the data tests, on 127.0.0.1 only:
#   postgres-fixture.sh start STATE_FILE SCHEMA_FILE   initdb in a temp folder, start, create the role and the
#                                                      database CONTATOS as an administrator would (README)
#   postgres-fixture.sh stop STATE_FILE                stop the server and remove its folder
# The state file tells the tests the port, the role and its password. A bench may give its own ports
# (VONTEL_PG_PORT_FIRST, VONTEL_PG_PORT_LAST) and server settings (VONTEL_PG_SERVER_OPTIONS, postgres -c options).
set -euo pipefail
action="$1"
state="$2"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found (package postgresql)" >&2; exit 1; }

# initdb refuses to run as root; as root the cluster belongs to the user postgres.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  [ -f "$state" ] || return 0
  local work
  work="$(sed -n 's/^work=//p' "$state")"
  if [ -n "$work" ] && [ -d "$work/data" ]; then
    as_owner "$bin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  case "$work" in /tmp/vontel-pg.*) rm -rf "$work" ;; esac
  rm -f "$state"
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
  local schema="$1"
  stop
  local work port password
  work="$(mktemp -d /tmp/vontel-pg.XXXXXX)"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$work"
  # Known to stop from here on, whatever fails below. The file will hold the role's password: owner only.
  umask 077
  printf 'work=%s\n' "$work" >"$state"
  password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"

  as_owner "$bin/initdb" -D "$work/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
  # Another run (another build folder) may take the same free port at the same moment: then the next one.
  port="${VONTEL_PG_PORT_FIRST:-55432}"
  local last="${VONTEL_PG_PORT_LAST:-65535}"
  local started=""
  for _ in $(seq 1 20); do
    while port_in_use "$port"; do port=$((port + 1)); done
    [ "$port" -le "$last" ] || break
    if as_owner "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
      -o "-p $port -k $work -c listen_addresses=127.0.0.1 ${VONTEL_PG_SERVER_OPTIONS:-}" start >/dev/null; then
      started=1
      break
    fi
    port=$((port + 1))
  done
  [ -n "$started" ] || { cat "$work/server.log" >&2; exit 1; }
  printf 'work=%s\nport=%s\nuser=vontel_test\npassword=%s\n' "$work" "$port" "$password" >"$state"

  local psql=("$bin/psql" -X -q -h "$work" -p "$port" -U postgres -v ON_ERROR_STOP=1)
  "${psql[@]}" -d postgres -c "CREATE ROLE vontel_test LOGIN PASSWORD '$password'" \
    -c 'CREATE DATABASE "CONTATOS"'
  "${psql[@]}" -d CONTATOS -f "$schema"
  "${psql[@]}" -d CONTATOS \
    -c "GRANT SELECT, INSERT, UPDATE, DELETE ON CONTATOS, LIGACOES_RECEBIDAS, LIGACOES_REALIZADAS, LIGACOES_PERDIDAS TO vontel_test"
  echo "PostgreSQL on 127.0.0.1:$port ($work)"
}

case "$action" in
  start) start "$3" ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_FILE [SCHEMA_FILE]" >&2; exit 2 ;;
esac
