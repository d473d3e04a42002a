#!/usr/bin/env bash
# OpenWrt's init script: shellcheck as sh, then busybox ash sources it with procd and UCI
# stubbed, and what it asks of procd is compared with what it should ask.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
script="$here/dist/openwrt/velto.init"
for tool in shellcheck busybox; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# SC2034: START, STOP and USE_PROCD are read by rc.common, which sources the script.
# SC3043: OpenWrt's ash has local, as every init script there uses it.
shellcheck -s sh -e SC2034,SC3043 "$script"

# shellcheck disable=SC2016  # the stubs expand inside ash, not here
asked=$(busybox ash -c '
  config_load() { [ "$1" = velto ] || echo "config_load $1"; }
  config_get() { eval "$1=\$4"; }  # the UCI file gives nothing: each default
  procd_open_instance() { echo open; }
  procd_set_param() { echo "$*"; }
  procd_close_instance() { echo close; }
  mkdir() { echo "mkdir $*"; }
  chown() { echo "chown $*"; }
  . "$1"
  start_service
' sh "$script")
expected='mkdir -p /var/run/velto
chown velto /var/run/velto
open
command /usr/sbin/velto-check -n -r -c /etc/velto/velto.ini
file /etc/velto/velto.ini
respawn
stdout 1
stderr 1
user velto
no_new_privs 1
close'
[ "$asked" = "$expected" ] || { echo "the script asks procd for:"; echo "$asked"; exit 1; }

# The UCI file names what the script's defaults are.
grep -q "option config '/etc/velto/velto.ini'" "$here/dist/openwrt/velto.config"
grep -q "option user 'velto'" "$here/dist/openwrt/velto.config"
echo "OpenWrt init script passed"
