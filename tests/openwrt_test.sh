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

# What the script asks of procd, with UCI giving each default; $2 says whether the user
# exists, $3 what /etc/TZ holds.
ask() {
  # shellcheck disable=SC2016  # the stubs expand inside ash, not here
  busybox ash -c '
    config_load() { [ "$1" = velto ] || echo "config_load $1"; }
    config_get() { eval "$1=\$4"; }  # the UCI file gives nothing: each default
    procd_open_instance() { echo open; }
    procd_set_param() { echo "$*"; }
    procd_close_instance() { echo close; }
    procd_add_reload_trigger() { echo "reload on $*"; }
    mkdir() { echo "mkdir $*"; }
    chown() { echo "chown $*"; }
    id() { [ "$2" = velto ] && [ "$USER_THERE" = yes ]; }
    logger() { echo "logger $*"; }
    cat() { [ "$1" = /etc/TZ ] && [ -n "$ZONE" ] && echo "$ZONE"; }
    . "$1"
    [ -z "$FAKE_PROG" ] || PROG=$FAKE_PROG
    start_service
    echo "start: $?"
    service_triggers
  ' sh "$script"
}
expected='mkdir -p /var/run/velto
chown velto /var/run/velto
open
command /usr/sbin/velto-check -n -r -c /etc/velto/velto.ini
file /etc/velto/velto.ini
env TZ=CST-8
respawn
stdout 1
stderr 1
user velto
close
start: 0
reload on velto'
asked=$(USER_THERE=yes ZONE=CST-8 ask)
[ "$asked" = "$expected" ] || { echo "the script asks procd for:"; echo "$asked"; exit 1; }
# No /etc/TZ: no TZ; procd's own UTC.
asked=$(USER_THERE=yes ZONE='' ask)
[ "$asked" = "$(echo "$expected" | grep -v '^env TZ=')" ] || {
  echo "without /etc/TZ the script asks procd for:"; echo "$asked"; exit 1; }
# Without its user nothing starts, and logread says why: never velto as root.
asked=$(USER_THERE=no ZONE=CST-8 ask)
expected='logger -p daemon.err -t velto no user velto: add it (see the README) or set option user in /etc/config/velto
start: 1
reload on velto'
[ "$asked" = "$expected" ] || { echo "without the user the script asks for:"; echo "$asked"; exit 1; }
# A program the kernel cannot run (a hard-float velto, no FPU emulation): logread says so.
sigill=$(mktemp)
trap 'rm -f "$sigill"' EXIT
printf '#!/bin/sh\nkill -ILL $$\n' > "$sigill" && chmod 0755 "$sigill"
asked=$(FAKE_PROG=$sigill USER_THERE=yes ZONE=CST-8 ask)
expected="logger -p daemon.err -t velto $sigill stops with Illegal instruction: this kernel emulates no FPU (CONFIG_MIPS_FP_SUPPORT), which this velto needs (see the README)
start: 1
reload on velto"
[ "$asked" = "$expected" ] || { echo "with no FPU the script asks for:"; echo "$asked"; exit 1; }

# The UCI file names what the script's defaults are.
grep -q "option config '/etc/velto/velto.ini'" "$here/dist/openwrt/velto.config"
grep -q "option user 'velto'" "$here/dist/openwrt/velto.config"
echo "OpenWrt init script passed"
