#!/usr/bin/env bash
# Builds the .deb as a release is built (build paths mapped, binary stripped), checks it with lintian, unpacks it
# without installing and runs what it holds.
# Usage: deb.sh SOURCE_DIR PACKAGE_BUILD_DIR. The package build folder is kept between runs, so a later run only
# compiles what changed; the package itself is made in a temp folder.
set -euo pipefail
source_dir="$(realpath "$1")"
build_dir="$(realpath -m "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# lintian warnings waived on purpose, each with its reason.
declare -A waived=(
  # The package is not uploaded to the Debian archive, so there is no "intent to package" bug to close.
  [initial-upload-closes-no-bugs]="not for the Debian archive"
)

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVONTEL_MAP_BUILD_PATHS=ON \
  -DBUILD_TESTING=OFF -DVONTEL_BUILD_BENCH=OFF >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build_dir" --parallel 2 >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
# cpack's staging folder and the package go to the temp folder.
(cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/vontel_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in $work/out"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# lintian: no error, and no warning but the waived ones.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian errors"; fi
while read -r tag; do
  [ -n "${waived[$tag]:-}" ] || fail "lintian warning not waived: $tag"
done < <(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' "$work/lintian.log")

# Fields: the runtime dependencies, and no command-line database tool forced on the operator.
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins liblinphone; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
[[ "$depends" != *sqlite3* ]] || fail "sqlite3 is a hard dependency: $depends"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *fonts-wine* ]] || fail "fonts-wine is not recommended"

root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/vontel" --version)" = "vontel $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ] ||
  fail "the unpacked program's --version: $("$root/usr/bin/vontel" --version)"
! grep -qF "$source_dir" "$root/usr/bin/vontel" || fail "the program holds the build path $source_dir"
# The engine is a module the program loads from its multiarch folder; the program itself does not link it.
module="$(find "$root/usr/lib" -path '*/vontel/vontel-engine.so')"
[[ "$module" == "$root"/usr/lib/*-linux-gnu/vontel/vontel-engine.so ]] || fail "no engine module in usr/lib: $module"
! grep -qF "$source_dir" "$module" || fail "the engine module holds the build path $source_dir"
! readelf -d "$root/usr/bin/vontel" | grep -q 'liblinphone' || fail "the program links liblinphone"
readelf -d "$module" | grep -q 'liblinphone' || fail "the engine module does not link liblinphone"
# The unpacked program finds that module below its own prefix: with a configuration on 127.0.0.1:5735 (the
# bench's keys, so the default port 5060 is never bound), its engine comes up and binds the port.
home="$work/home"
mkdir -p "$home/tqz" "$work/runtime"
chmod 700 "$work/runtime"
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import vontelhome
open(sys.argv[2], "w").write(vontelhome.INI_TEMPLATE.format(port=5735))' \
  "$source_dir/bench/idlestartup" "$home/tqz/vontel.ini"
chmod 600 "$home/tqz/vontel.ini"
HOME="$home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$root/usr/bin/vontel" >"$work/run.log" 2>&1 &
program=$!
loaded=no
for _ in $(seq 300); do
  if grep -q '^ *[0-9]*: 0100007F:1667 ' /proc/net/udp; then
    grep -qF "$module" "/proc/$program/maps" && loaded=yes
    break
  fi
  sleep 0.1
done
kill "$program"
wait "$program" || true
[ "$loaded" = yes ] || { cat "$work/run.log"; fail "the unpacked program did not start its engine from $module"; }
desktop-file-validate "$root/usr/share/applications/vontel.desktop"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/vontel.svg" ] || fail "no icon"
gzip -t "$root/usr/share/man/man1/vontel.1.gz" || fail "no gzipped manual page"
zcat "$root/usr/share/man/man1/vontel.1.gz" | grep -q '^\.SH NAME' || fail "the manual page has no NAME"
head -n 1 "$root/usr/share/doc/vontel/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright"
gzip -t "$root/usr/share/doc/vontel/changelog.Debian.gz" || fail "no changelog.Debian.gz"
echo "package checked"
