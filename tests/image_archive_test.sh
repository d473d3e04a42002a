#!/usr/bin/env bash
# The container image for amd64 and arm64, built offline with buildah: each layer under 4 MB,
# one manifest list over both, in each image only the programs, the CA bundle and the zone
# files; then tests/image_test.sh runs it with podman. Needs root.
#   tests/image_archive_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh podman runc umoci skopeo > /dev/null
scripts/build-image.sh
version=$(cat build-image/version)
for arch in amd64 arm64; do
  layer=$(cat "build-image/layer-$arch.bytes")
  [ "$layer" -le 4000000 ] || { echo "the $arch image's layer is $layer bytes, over 4 MB"; exit 1; }
done
# The archive as another machine gets it: one manifest list over both, and in each image only
# the programs, the CA roots (the bundle, and each root with its hash link) and the zone files
# (no shell).
oci=$(mktemp -d)
skopeo inspect --raw "oci-archive:build-image/velto-$version.oci.tar" | python3 -c '
import json, sys
archs = sorted(m["platform"]["architecture"] for m in json.load(sys.stdin)["manifests"])
assert archs == ["amd64", "arm64"], archs'
for arch in amd64 arm64; do
  skopeo copy -q --override-arch "$arch" "oci-archive:build-image/velto-$version.oci.tar" \
    "oci:$oci/$arch:velto"
  umoci unpack --image "$oci/$arch:velto" "$oci/bundle" > /dev/null
  unexpected=$(cd "$oci/bundle/rootfs" && find . ! -type d | grep -vE \
    '^\./(usr/bin/velto|usr/bin/velto-check|etc/ssl/certs/[^/]+\.crt|etc/ssl/certs/[0-9a-f]{8}\.[0-9]|usr/share/zoneinfo/.+)$' ||
    true)
  [ -z "$unexpected" ] || { echo "the $arch image holds more than it should:"; echo "$unexpected"; exit 1; }
  python3 -c '
import json, sys
c = json.load(open(sys.argv[1]))["process"]
assert c["user"]["uid"] == 65532 and c["user"]["gid"] == 65532, c["user"]
assert c["args"] == ["/usr/bin/velto-check", "-n", "-r", "-c", "/etc/velto/velto.ini"], c["args"]
' "$oci/bundle/config.json"
  machine=$([ "$arch" = arm64 ] && echo AArch64 || echo X86-64)
  readelf -h "$oci/bundle/rootfs/usr/bin/velto" | grep -q "Machine:.*$machine" ||
    { echo "the $arch image holds another architecture's velto"; exit 1; }
  rm -rf "$oci/bundle"
done
rm -rf "$oci"
tests/image_test.sh "localhost/velto:$version-amd64" build/velto-fakes "localhost/velto:$version-arm64"
