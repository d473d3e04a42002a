#!/usr/bin/env bash
# Builds velto's container image offline with buildah: FROM scratch, the static velto (which is
# velto-check too), the CA roots (hashed, and as a bundle) and the time zones velto reads for
# TZ, user 65532, no shell.
# It starts with velto-check -n -r on /etc/velto/velto.ini: a file velto cannot use ends the
# container with the reasons and status 1; a usable one is handed to velto in the same process.
#   scripts/build-image.sh [--arch amd64|arm64|both]
# Images localhost/velto:<version>-<arch>, the manifest list localhost/velto:<version> over
# them, build-image/velto-<version>.oci.tar holding all of it, and build-image/version. The static programs come
# from build-static/ and build-static-arm64/ (scripts/build-static.sh), built when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
archs=(amd64 arm64)
if [ "${1:-}" = "--arch" ]; then
  case "${2:-}" in
    amd64 | arm64) archs=("$2") ;;
    both) ;;
    *) echo "usage: scripts/build-image.sh [--arch amd64|arm64|both]" >&2; exit 2 ;;
  esac
elif [ $# -gt 0 ]; then
  echo "usage: scripts/build-image.sh [--arch amd64|arm64|both]" >&2; exit 2
fi
scripts/install-deps.sh buildah tzdata ca-certificates openssl python3
version=$(sed -n 's/^project(velto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=localhost/velto
# The commit's time, so that the same tree builds the same layers.
when=$(git log -1 --format=%ct 2> /dev/null || echo 0)
out=build-image
mkdir -p "$out"
echo "$version" > "$out/version"
# What a zone name in TZ reads: China's first, then the other zones DNSPod's users most often
# name. Any other zone is a file the user can mount into /usr/share/zoneinfo.
zones=(Asia/Shanghai UTC Etc/UTC Asia/Hong_Kong Asia/Macau Asia/Taipei Asia/Singapore
       Asia/Tokyo Asia/Seoul Asia/Kolkata Asia/Dubai Europe/London Europe/Berlin Europe/Paris
       Europe/Moscow America/New_York America/Chicago America/Los_Angeles America/Toronto
       Australia/Sydney Pacific/Auckland)

for arch in "${archs[@]}"; do
  dir=build-static
  [ "$arch" = arm64 ] && dir=build-static-arm64
  [ -x "$dir/velto.stripped" ] || scripts/build-static.sh --arch "$arch"
  root=$(mktemp -d)
  # Mount points a read-only root cannot make at run time: the file, and the secrets.
  install -d -m 0755 "$root/usr/bin" "$root/etc/ssl/certs" "$root/etc/velto" "$root/run/secrets" \
    "$root/usr/share/zoneinfo"
  install -m 0755 "$dir/velto.stripped" "$root/usr/bin/velto"
  ln -s velto "$root/usr/bin/velto-check"
  # The roots one a file, hashed: velto prefers the folder, which loads only the roots a
  # server's chain names (a few ms) where the bundle parses all of them every run. The bundle
  # beside them serves a tool that wants one.
  for cert in /usr/share/ca-certificates/mozilla/*.crt; do
    install -m 0644 "$cert" "$root/etc/ssl/certs/$(basename "$cert")"
  done
  openssl rehash "$root/etc/ssl/certs"
  install -m 0644 /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
  for zone in "${zones[@]}"; do
    install -D -m 0644 "$(readlink -f "/usr/share/zoneinfo/$zone")" "$root/usr/share/zoneinfo/$zone"
  done
  find "$root" -exec touch -h -d "@$when" {} +

  image="$name:$version-$arch"
  buildah rmi -f "$image" > /dev/null 2>&1 || true
  ctr=$(buildah from --arch "$arch" scratch)
  # buildah copies a tree with its links and modes as they are, owned by root.
  buildah copy --quiet "$ctr" "$root" / > /dev/null
  rm -rf "$root"
  buildah config --arch "$arch" --os linux --user 65532:65532 --workingdir / \
    --entrypoint '["/usr/bin/velto-check"]' --cmd '["-n", "-r", "-c", "/etc/velto/velto.ini"]' \
    --stop-signal SIGTERM \
    --label org.opencontainers.image.title=velto \
    --label org.opencontainers.image.version="$version" \
    --label org.opencontainers.image.description="keeps DNSPod records on this host's public addresses" \
    "$ctr"
  buildah commit --quiet --rm --format oci --timestamp "$when" "$ctr" "$image" > /dev/null
  # The layer as a registry would hold it: gzip-compressed.
  layout=$(mktemp -d)
  buildah push --quiet "$image" "oci:$layout:velto" > /dev/null
  layer=$(python3 - "$layout" <<'PY'
import json, sys
layout = sys.argv[1]
index = json.load(open(f"{layout}/index.json"))
digest = index["manifests"][0]["digest"].split(":")[1]
manifest = json.load(open(f"{layout}/blobs/sha256/{digest}"))
print(sum(layer["size"] for layer in manifest["layers"]))
PY
)
  rm -rf "$layout"
  echo "$image: one layer, $layer bytes compressed"
  echo "$layer" > "$out/layer-$arch.bytes"
done

buildah manifest rm "$name:$version" > /dev/null 2>&1 || true
buildah manifest create "$name:$version" > /dev/null
for arch in "${archs[@]}"; do
  buildah manifest add --arch "$arch" --os linux "$name:$version" \
    "containers-storage:$name:$version-$arch" > /dev/null
done
rm -f "$out/velto-$version.oci.tar"
buildah manifest push --quiet --all "$name:$version" "oci-archive:$out/velto-$version.oci.tar:$version"
echo "$name:$version: a manifest list over ${archs[*]}; $out/velto-$version.oci.tar"
