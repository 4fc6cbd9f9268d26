# Shared by the fixture scripts that start test peers (sourced by /bin/sh).
#   baresip_config DIR SIP_PORT CONSOLE_PORT TONE [APP...]
#       DIR/config for a baresip on 127.0.0.1:SIP_PORT that sends TONE, writes what it receives into DIR/received,
#       takes console commands on CONSOLE_PORT and sends DTMF as RTP events; APP modules load between account and
#       menu. Further lines may be appended to DIR/config.
#   wait_for_udp PID_FILE LOG PORT...
#       Waits until every PORT is bound on 127.0.0.1; when the process ends first or after about 10 s, shows LOG
#       and fails.

baresip_config() {
  _dir="$1"; _sip="$2"; _console="$3"; _tone="$4"
  shift 4
  mkdir -p "$_dir/received"
  {
    printf 'sip_listen\t\t127.0.0.1:%s\n' "$_sip"
    printf 'audio_source\t\taufile,%s\n' "$_tone"
    printf 'audio_player\t\taufile,%s/unused.wav\n' "$_dir"
    printf 'module_path\t\t/usr/lib/baresip/modules\n'
    for _module in g711 aufile sndfile cons; do
      printf 'module\t\t\t%s.so\n' "$_module"
    done
    for _app in account "$@" menu; do
      printf 'module_app\t\t%s.so\n' "${_app%.so}"
    done
    printf 'cons_listen\t\t127.0.0.1:%s\n' "$_console"
    printf 'snd_path\t\t%s/received\n' "$_dir"
    printf 'dtmf_mode\t\trtpevent\n'
  } > "$_dir/config"
}

wait_for_udp() {
  _pid_file="$1"; _log="$2"
  shift 2
  _tries=0
  for _port in "$@"; do
    while ! ss -lun | grep -q "127.0.0.1:$_port "; do
      _tries=$((_tries + 1))
      if [ "$_tries" -gt 100 ] || ! kill -0 "$(cat "$_pid_file")" 2>/dev/null; then
        cat "$_log" >&2
        return 1
      fi
      sleep 0.1
    done
  done
}
