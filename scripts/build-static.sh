#!/usr/bin/env bash
# Builds static velto and velto-check (amd64) into build-static/, from Debian's packages only.
# Debian ships no archive of libcurl that links alone (its libcurl.a wants Kerberos and SASL
# archives Debian does not ship) and none of simdjson: both are built here from Debian's own
# source packages (apt-get source), curl with only what velto uses (HTTP and HTTPS on
# OpenSSL, the threaded resolver). Nothing is vendored into the tree.
# With --tests, the suite is built too, and its tests run the static binaries.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
scripts/install-deps.sh
export DEBIAN_FRONTEND=noninteractive
# The source packages: deb-src beside each deb line of the machine's own sources.
if ! apt-get source --print-uris curl > /dev/null 2>&1; then
  $sudo tee /etc/apt/sources.list.d/velto-deb-src.sources > /dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
fi
command -v dpkg-source > /dev/null || $sudo apt-get install -y -qq --no-install-recommends dpkg-dev

work="$PWD/build-static/deps"
prefix="$work/prefix"
mkdir -p "$work/src"
jobs=$(nproc)
if [ ! -f "$prefix/lib/libcurl.a" ]; then
  rm -rf "$work/src/curl"* && mkdir -p "$work/src/curl"
  (cd "$work/src/curl" && apt-get source -qq curl > /dev/null 2>&1)
  curl_dir=$(find "$work/src/curl" -maxdepth 1 -type d -name 'curl-*' | head -1)
  (cd "$curl_dir" &&
    ./configure --prefix="$prefix" --disable-shared --enable-static --with-openssl \
      --enable-threaded-resolver --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
      --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
      --disable-gopher --disable-mqtt --disable-manual --disable-ftp --disable-file \
      --disable-ntlm --disable-kerberos-auth --disable-negotiate-auth --disable-docs \
      --without-libpsl --without-brotli --without-zstd --without-libidn2 --without-nghttp2 \
      --without-nghttp3 --without-ngtcp2 --without-librtmp --without-libssh2 --without-libgsasl \
      --without-zlib > "$work/curl-configure.log" 2>&1 &&
    make -C lib -j "$jobs" > "$work/curl-make.log" 2>&1 &&
    make -C lib install > /dev/null && make -C include install > /dev/null) ||
    { tail -30 "$work"/curl-*.log; exit 1; }
fi
if [ ! -f "$prefix/lib/libsimdjson.a" ]; then
  rm -rf "$work/src/simdjson"* && mkdir -p "$work/src/simdjson"
  (cd "$work/src/simdjson" && apt-get source -qq simdjson > /dev/null 2>&1)
  sj_dir=$(find "$work/src/simdjson" -maxdepth 1 -type d -name 'simdjson-*' | head -1)
  cmake -S "$sj_dir" -B "$work/simdjson-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
    > "$work/simdjson.log" 2>&1
  cmake --build "$work/simdjson-build" >> "$work/simdjson.log" 2>&1
  cmake --install "$work/simdjson-build" >> "$work/simdjson.log" 2>&1
fi

# Sections of their own, so that the linker drops what nothing calls.
cmake -S . -B build-static -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DVELTO_STATIC=ON \
  -DVELTO_TESTS="$tests" -DVELTO_BENCH=OFF -DCMAKE_PREFIX_PATH="$prefix" \
  -DCURL_LIBRARY="$prefix/lib/libcurl.a" -DCURL_INCLUDE_DIR="$prefix/include" \
  -DCMAKE_CXX_FLAGS="-ffunction-sections -fdata-sections" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections" > /dev/null
cmake --build build-static
for program in velto velto-check; do
  strip -o "build-static/$program.stripped" "build-static/$program"
  echo "$program: $(stat -c %s "build-static/$program.stripped") bytes stripped," \
       "$(gzip -9 < "build-static/$program.stripped" | wc -c) compressed"
done
