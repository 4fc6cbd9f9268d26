# Shared by the bench commands (sourced, not run).
#   root        the project folder
#   build       the build folder: $VONTEL_BUILD_DIR, else build/ as scripts/build makes it
#   bench_build TARGET...   configures when needed and builds only these targets
#   bench_machine           one line naming the machine and the date, for the top of a table
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VONTEL_BUILD_DIR:-$root/build}"

bench_build() {
  local log
  log="$(mktemp)"
  # Quiet when it works; the compiler's own words when it does not.
  if { [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; } \
       >"$log" 2>&1 && cmake --build "$build" -j "$(nproc)" --target "$@" >>"$log" 2>&1; then
    rm -f "$log"
  else
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
}

bench_machine() {
  local cpu
  cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB," \
       "$(. /etc/os-release && echo "$PRETTY_NAME"), $(date -u '+%Y-%m-%d %H:%M UTC')"
}
