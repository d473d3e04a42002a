#!/usr/bin/env bash
# The whole suite cross-built for arm64 with Debian's toolchain and :arm64 libraries, run under
# qemu-user; binfmt_misc is set up first where it can be, so that an emulated program can exec
# another (velto-check -r execs velto) and podman can run the arm64 image.
#   tests/arm64_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user-static libcurl4-openssl-dev:arm64 \
  libre2-dev:arm64 libsimdjson14:arm64 libssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 \
  libcpp-httplib-dev:arm64 > /dev/null
scripts/register-qemu.sh aarch64
cmake --preset arm64 > /dev/null
cmake --build build-arm64
ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
