#!/usr/bin/env bash
# Builds a static velto, with velto-check a link to it (one executable serves as both), into
# build-static/ (amd64) or build-static-<arch>/, from Debian's packages only. Debian ships no
# archive of libcurl that links alone (its libcurl.a wants Kerberos and SASL archives Debian
# does not ship) and none of simdjson: both are built here from Debian's own source packages
# (apt-get source), curl with only what velto uses (HTTP and HTTPS, proxies, the threaded
# resolver; no cookies, MIME, netrc, HSTS, alt-svc, DoH or AWS signing, which velto never asks).
# amd64 and arm64 speak TLS through OpenSSL, the routers' mipsel and armhf through mbedTLS,
# whose archives are a third of OpenSSL's; Debian's :mipsel archive lags its security updates,
# so the router libraries are unpacked from their .debs into deps/sysroot rather than
# installed. Nothing is vendored into the tree.
#   scripts/build-static.sh [--arch amd64|arm64|mipsel|armhf] [--tls openssl|mbedtls] [--tests]
#                           [--bench]
# --tls picks the other TLS library than the CPU's own (into build-static[-<arch>]-<tls>/), to
# measure one against the other. With --tests, the suite is built too, and its tests of the
# shipped programs run the static ones (other CPUs: under qemu-user); with --bench, the
# benchmarks (amd64).
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
bench=OFF
arch=amd64
wanted_tls=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=ON ;;
    --bench) bench=ON ;;
    --arch) arch="${2:-}"; shift ;;
    --tls) wanted_tls="${2:-}"; shift ;;
    *) echo "usage: scripts/build-static.sh [--arch amd64|arm64|mipsel|armhf]" \
            "[--tls openssl|mbedtls] [--tests] [--bench]" >&2; exit 2 ;;
  esac
  shift
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
tls=openssl
case "$arch" in
  amd64)
    out=build-static; cross=(); configure_host=(); cc=gcc; strip="strip" ;;
  arm64)
    out=build-static-arm64
    cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake")
    configure_host=(--host=aarch64-linux-gnu)
    cc=aarch64-linux-gnu-gcc
    strip=aarch64-linux-gnu-strip
    export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
    ;;
  mipsel|armhf)
    tls=mbedtls
    out=build-static-$arch
    triple=$([ "$arch" = mipsel ] && echo mipsel-linux-gnu || echo arm-linux-gnueabihf)
    sysroot="$PWD/$out/deps/sysroot"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/router-linux.cmake" -DVELTO_TRIPLE="$triple"
           -DVELTO_SYSROOT="$sysroot")
    configure_host=(--host="$triple")
    cc=$triple-gcc
    strip=$triple-strip
    ;;
  *) echo "build-static.sh: no such architecture: $arch (amd64, arm64, mipsel or armhf)" >&2; exit 2 ;;
esac
preset=static
[ "$arch" = amd64 ] || preset=static-$arch
own=()  # the preset's folders, when another TLS library than the CPU's own is asked for
if [ -n "$wanted_tls" ] && [ "$wanted_tls" != "$tls" ]; then
  case "$wanted_tls" in
    openssl) [ "$tls" != mbedtls ] || { echo "build-static.sh: $arch builds on mbedTLS only" >&2; exit 2; } ;;
    mbedtls) ;;
    *) echo "build-static.sh: no such TLS library: $wanted_tls (openssl or mbedtls)" >&2; exit 2 ;;
  esac
  tls=$wanted_tls
  out=$out-$tls
  own=(-B "$out" -DVELTO_TLS="$tls" -DCMAKE_PREFIX_PATH="$PWD/$out/deps/prefix"
       -DCMAKE_FIND_ROOT_PATH="$PWD/$out/deps/prefix"
       -DCURL_LIBRARY="$PWD/$out/deps/prefix/lib/libcurl.a"
       -DCURL_INCLUDE_DIR="$PWD/$out/deps/prefix/include")
fi
extras=(dpkg-dev)
case "$arch" in
  arm64)
    extras+=(g++-aarch64-linux-gnu qemu-user-static libssl-dev:arm64 libre2-dev:arm64)
    if [ "$tests" = ON ]; then
      extras+=(libgtest-dev:arm64 libgmock-dev:arm64 libcpp-httplib-dev:arm64)
    fi ;;
  mipsel|armhf) extras+=("g++-$triple" qemu-user-static) ;;
esac
# amd64 and arm64 on mbedTLS: Debian's own archives, installed beside OpenSSL's.
if [ "$tls" = mbedtls ] && [ -z "${sysroot:-}" ]; then
  if [ "$arch" = arm64 ]; then extras+=(libmbedtls-dev:arm64); else extras+=(libmbedtls-dev); fi
fi
[ "$bench" = OFF ] || extras+=(libbenchmark-dev)
scripts/install-deps.sh "${extras[@]}"

# The router's libraries: their .debs unpacked, not installed (the host's own stay as they are).
if [ -n "${sysroot:-}" ] && [ ! -f "$sysroot/.unpacked" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
    $sudo apt-get update -qq
  fi
  debs="$PWD/$out/deps/debs"
  rm -rf "$debs" "$sysroot" && mkdir -p "$debs" "$sysroot"
  wanted=(libmbedtls-dev libmbedtls14 libmbedx509-1 libmbedcrypto7 libre2-dev libre2-9)
  if [ "$tests" = ON ]; then
    # The suite and its fakes: GoogleTest's archives, and cpp-httplib on OpenSSL (the fakes').
    wanted+=(libgtest-dev libgmock-dev libssl-dev libssl3 libcpp-httplib-dev libcpp-httplib0.11
             libbrotli1 libbrotli-dev zlib1g zlib1g-dev)
  fi
  (cd "$debs" && chmod 0777 . && apt-get download -qq "${wanted[@]/%/:$arch}" > /dev/null)
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  touch "$sysroot/.unpacked"
fi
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
# Small code, each function in a section of its own, so that the link drops what velto never
# calls.
size_flags="-Os -ffunction-sections -fdata-sections"
if [ ! -f "$prefix/lib/libcurl.a" ]; then
  rm -rf "$work/src/curl"* && mkdir -p "$work/src/curl"
  (cd "$work/src/curl" && apt-get source -qq curl > /dev/null 2>&1)
  curl_dir=$(find "$work/src/curl" -maxdepth 1 -type d -name 'curl-*' | head -1)
  # The CA bundle's place is the one velto's image and Debian have; velto itself prefers a
  # hashed directory when it finds one.
  tls_options=(--with-openssl)
  tls_flags=()
  if [ -n "${sysroot:-}" ]; then
    tls_options=(--with-mbedtls="$sysroot/usr" --without-openssl)
    tls_flags=(CPPFLAGS="-I$sysroot/usr/include" LDFLAGS="-L$sysroot/usr/lib/$triple")
  elif [ "$tls" = mbedtls ]; then
    tls_options=(--with-mbedtls --without-openssl)
  fi
  (cd "$curl_dir" &&
    env CC="$cc" CFLAGS="$size_flags" "${tls_flags[@]}" ./configure "${configure_host[@]}" \
      --prefix="$prefix" \
      --disable-shared --enable-static "${tls_options[@]}" \
      --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --without-ca-path \
      --enable-threaded-resolver --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
      --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
      --disable-gopher --disable-mqtt --disable-manual --disable-ftp --disable-file \
      --disable-ntlm --disable-kerberos-auth --disable-negotiate-auth --disable-docs \
      --without-libpsl --without-brotli --without-zstd --without-libidn2 --without-nghttp2 \
      --without-nghttp3 --without-ngtcp2 --without-librtmp --without-libssh2 --without-libgsasl \
      --without-zlib --disable-cookies --disable-mime --disable-netrc --disable-progress-meter \
      --disable-hsts --disable-alt-svc --disable-doh --disable-dateparse --disable-get-easy-options \
      --disable-headers-api --disable-aws --disable-unix-sockets \
      > "$work/curl-configure.log" 2>&1 &&
    make -C lib -j "$jobs" > "$work/curl-make.log" 2>&1 &&
    make -C lib install > /dev/null && make -C include install > /dev/null) ||
    { tail -n 30 "$work"/curl-*.log; exit 1; }
fi
if [ ! -f "$prefix/lib/libsimdjson.a" ]; then
  rm -rf "$work/src/simdjson"* && mkdir -p "$work/src/simdjson"
  (cd "$work/src/simdjson" && apt-get source -qq simdjson > /dev/null 2>&1)
  sj_dir=$(find "$work/src/simdjson" -maxdepth 1 -type d -name 'simdjson-*' | head -1)
  { cmake -S "$sj_dir" -B "$work/simdjson-build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel "${cross[@]}" \
      -DCMAKE_CXX_FLAGS="$size_flags" \
      -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$work/simdjson-build" && cmake --install "$work/simdjson-build"; } \
    > "$work/simdjson.log" 2>&1 || { tail -n 30 "$work/simdjson.log"; exit 1; }
fi

# The preset gives sections of their own, so that the linker drops what nothing calls, and the
# prefix /usr, which puts velto-check's default file at /etc/velto/velto.ini (velto's own stays
# beside itself).
cmake --preset "$preset" "${own[@]}" -DVELTO_TESTS="$tests" -DVELTO_BENCH="$bench" > /dev/null
if [ "$tests" = ON ] && [ "$bench" = OFF ]; then
  # The suites run here are the shipped programs' (`slow`): the in-memory one is the host's.
  cmake --build "$out" --target velto velto_live_tests velto-fakes
else
  cmake --build "$out"
fi
$strip -o "$out/velto.stripped" "$out/velto"
echo "velto ($arch on $tls, also velto-check): $(stat -c %s "$out/velto.stripped") bytes stripped," \
     "$(gzip -9 < "$out/velto.stripped" | wc -c) compressed"
