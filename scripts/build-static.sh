#!/usr/bin/env bash
# Builds a static velto, with velto-check a link to it (one executable serves as both), into
# build-static/ (amd64) or build-static-arm64/ (with Debian's cross toolchain), from Debian's
# packages only. Debian ships no archive of libcurl that links alone (its libcurl.a wants
# Kerberos and SASL archives Debian does not ship) and none of simdjson: both are built here
# from Debian's own source packages (apt-get source), curl with only what velto uses (HTTP and
# HTTPS on OpenSSL, the threaded resolver). Nothing is vendored into the tree.
#   scripts/build-static.sh [--arch amd64|arm64] [--tests]
# With --tests, the suite is built too, and its tests of the shipped programs run the static
# ones (arm64: under qemu-user).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
arch=amd64
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=ON ;;
    --arch) arch="${2:-}"; shift ;;
    *) echo "usage: scripts/build-static.sh [--arch amd64|arm64] [--tests]" >&2; exit 2 ;;
  esac
  shift
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
case "$arch" in
  amd64)
    out=build-static; cross=(); configure_host=(); cc=gcc ;;
  arm64)
    out=build-static-arm64
    cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake")
    configure_host=(--host=aarch64-linux-gnu)
    cc=aarch64-linux-gnu-gcc
    export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
    ;;
  *) echo "build-static.sh: no such architecture: $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
extras=(dpkg-dev)
if [ "$arch" = arm64 ]; then
  extras+=(g++-aarch64-linux-gnu qemu-user-static libssl-dev:arm64 libre2-dev:arm64)
  if [ "$tests" = ON ]; then
    extras+=(libgtest-dev:arm64 libgmock-dev:arm64 libcpp-httplib-dev:arm64)
  fi
fi
scripts/install-deps.sh "${extras[@]}"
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

work="$PWD/$out/deps"
prefix="$work/prefix"
mkdir -p "$work/src"
jobs=$(nproc)
if [ ! -f "$prefix/lib/libcurl.a" ]; then
  rm -rf "$work/src/curl"* && mkdir -p "$work/src/curl"
  (cd "$work/src/curl" && apt-get source -qq curl > /dev/null 2>&1)
  curl_dir=$(find "$work/src/curl" -maxdepth 1 -type d -name 'curl-*' | head -1)
  # The CA bundle's place is the one velto's image and Debian have; velto itself prefers a
  # hashed directory when it finds one.
  (cd "$curl_dir" &&
    CC=$cc ./configure "${configure_host[@]}" --prefix="$prefix" --disable-shared --enable-static \
      --with-openssl --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --without-ca-path \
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
  { cmake -S "$sj_dir" -B "$work/simdjson-build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cross[@]}" \
      -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$work/simdjson-build" && cmake --install "$work/simdjson-build"; } \
    > "$work/simdjson.log" 2>&1 || { tail -30 "$work/simdjson.log"; exit 1; }
fi

# The preset gives sections of their own, so that the linker drops what nothing calls, and the
# prefix /usr, which puts velto-check's default file at /etc/velto/velto.ini (velto's own stays
# beside itself).
preset=static
[ "$arch" = arm64 ] && preset=static-arm64
cmake --preset "$preset" -DVELTO_TESTS="$tests" > /dev/null
cmake --build "$out"
strip="strip"
[ "$arch" = arm64 ] && strip=aarch64-linux-gnu-strip
$strip -o "$out/velto.stripped" "$out/velto"
echo "velto ($arch, also velto-check): $(stat -c %s "$out/velto.stripped") bytes stripped," \
     "$(gzip -9 < "$out/velto.stripped" | wc -c) compressed"
