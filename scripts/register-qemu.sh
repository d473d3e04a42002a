#!/usr/bin/env bash
# Hands a CPU's executables to qemu-user through binfmt_misc, so that an emulated program can
# exec another (velto-check -r execs velto) and podman can run a foreign image. Left as it is
# where it cannot be (no root, no binfmt_misc): says so, and succeeds.
#   scripts/register-qemu.sh aarch64|mipsel|arm
set -euo pipefail
cpu=$1
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$cpu" ]; then
  mountpoint -q /proc/sys/fs/binfmt_misc ||
    $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2> /dev/null || true
  if [ -w /proc/sys/fs/binfmt_misc/register ] || [ -n "$sudo" ]; then
    $sudo tee /proc/sys/fs/binfmt_misc/register < "/usr/lib/binfmt.d/qemu-$cpu.conf" > /dev/null \
      2>&1 || true
  fi
fi
[ -e "/proc/sys/fs/binfmt_misc/qemu-$cpu" ] ||
  echo "no binfmt_misc here: $cpu programs cannot exec others"
