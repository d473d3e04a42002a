#!/usr/bin/env bash
# Installs what velto needs, builds it and runs it: on the velto.ini given (or one beside the
# binary); without one, a local demonstration against fake services that stops by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build --target velto velto-check velto-fakes
config="${1:-}"
if [ -z "$config" ] && [ -f build/velto.ini ]; then config=build/velto.ini; fi
if [ -n "$config" ]; then exec build/velto -c "$config"; fi
exec build/velto-fakes --demo build/velto 70
