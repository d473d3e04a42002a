#!/usr/bin/env bash
# Installs what velto needs, builds everything with g++ (Release) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset plain > /dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
