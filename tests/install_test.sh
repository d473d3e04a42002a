#!/usr/bin/env bash
# Installs into a temporary prefix, builds a small program against the installed quire with
# find_package, and lints both manual pages.
set -euo pipefail
build=$1
compiler=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
for f in sbin/velto sbin/velto-check share/man/man8/velto.8 share/man/man8/velto-check.8 \
         share/man/man5/velto.ini.5 share/doc/velto/velto.ini share/doc/velto/openbsd/velto \
         lib/systemd/system/velto.service include/quire/quire.h lib/pkgconfig/quire.pc \
         lib/cmake/quire/quireConfig.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ ! -e "$work/prefix/include/quire/text.h" ] || { echo "a private header was installed"; exit 1; }
# The service files name the daemon where this prefix put it.
grep -q "^ExecStart=$work/prefix/sbin/velto " "$work/prefix/lib/systemd/system/velto.service" ||
  { echo "the unit does not start $work/prefix/sbin/velto"; exit 1; }
grep -q "^ExecStartPre=$work/prefix/sbin/velto-check -n " "$work/prefix/lib/systemd/system/velto.service" ||
  { echo "the unit does not check its file with $work/prefix/sbin/velto-check"; exit 1; }
# The example is the file the unit names, 0600, and a second install keeps what the user wrote.
config="$work/prefix/etc/velto/velto.ini"
[ "$(stat -c %a "$config")" = 600 ] || { echo "$config is not 0600"; exit 1; }
grep -q "^LoadCredential=velto.ini:$config$" "$work/prefix/lib/systemd/system/velto.service" ||
  { echo "the unit does not read $config"; exit 1; }
grep -q '^verbose' "$config" && ! grep -qE '^(id|token|domain)[[:space:]]*=' "$config" ||
  { echo "the installed example is not the commented one"; exit 1; }
echo "id = 1" >> "$config"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
grep -q '^id = 1$' "$config" || { echo "a second install overwrote $config"; exit 1; }
grep -q "^daemon=\"$work/prefix/sbin/velto\"" "$work/prefix/share/doc/velto/openbsd/velto" ||
  { echo "the rc.d script does not start $work/prefix/sbin/velto"; exit 1; }

# Linked the plain way, with what pkg-config says and nothing else.
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" "$compiler" -std=c++20 -o "$work/pc_user" \
  "$here/install/main.cpp" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs quire)
[ "$("$work/pc_user")" = ' v|[s]
k = " v"' ] || { echo "the pkg-config build printed the wrong thing"; exit 1; }

cmake -S "$here/install" -B "$work/user" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$work/prefix" > "$work/configure.log"
cmake --build "$work/user" > "$work/build.log"
[ "$("$work/user/quire_user")" = ' v|[s]
k = " v"' ] || { echo "quire_user printed the wrong thing"; exit 1; }

if command -v mandoc > /dev/null; then
  lint=$(mandoc -T lint -W warning "$work/prefix/share/man/man8/velto.8" \
         "$work/prefix/share/man/man8/velto-check.8" "$work/prefix/share/man/man5/velto.ini.5" 2>&1) || true
  [ -z "$lint" ] || { echo "$lint"; exit 1; }
else
  for page in man8/velto.8 man5/velto.ini.5; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
  done
fi
echo "install test passed"
