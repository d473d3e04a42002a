#!/usr/bin/env bash
# velto's container image, run with podman on runc as a user would run it:
#   1. the local demo through the image, read-only, with no capability and no new privileges:
#      the A and AAAA records set, then the no-change lines, then the A record's update, each
#      line stamped in TZ=Asia/Shanghai's time;
#   2. podman stop ends it within 1 s, with the status a shell reports for SIGTERM (143): given
#      one second (-t 1), podman would kill what outlasts it, which would be status 137;
#   3. a root-owned 0600 file the image's user cannot read ends it at once: velto-check's
#      reason and status 1.
#   tests/image_test.sh IMAGE FAKES [ARM64_IMAGE]
# FAKES is velto-fakes of a build of the tree. With ARM64_IMAGE, (3) is run on that image too,
# under qemu-user (binfmt_misc). Containers are stopped by the id in their --cidfile, never by
# killing the client. Needs root (CI is root): podman's root storage and a network namespace.
set -euo pipefail
image=$1
fakes=$2
arm64_image=${3:-}
if [ "$(id -u)" -ne 0 ]; then echo "skipped: the image's test runs podman as root (CI is root)"; exit 77; fi
command -v podman > /dev/null || { echo "skipped: podman is not installed"; exit 77; }
work=$(mktemp -d)
chmod 0755 "$work"
cleanup() {
  for cid in "$work"/*.cid; do
    [ -s "$cid" ] && "$podman" rm -f "$(cat "$cid")" > /dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT
# On these machines: runc (crun fails on hybrid cgroups), cgroupfs, a file for the events, and
# explicit limits; the network is none or the host's, since podman's own changes the firewall.
podman="$work/podman"
printf '#!/bin/sh\nexec podman --runtime runc --cgroup-manager cgroupfs --events-backend file "$@"\n' \
  > "$podman"
chmod 0755 "$podman"
limits=(--ulimit nofile=4096:4096 --ulimit nproc=4096:4096)
locked=(--read-only --cap-drop=all --security-opt no-new-privileges)
fail() { echo "image test: $*"; exit 1; }

# 1 and 2: the demo runs "velto -c FILE" with its proxy and CA in the environment; this stand-in
# runs the image on a copy of FILE the image's user owns, and on SIGTERM stops it by its id.
cat > "$work/velto" <<LAUNCHER
#!/usr/bin/env bash
set -u
cp "\$2" "$work/velto.ini" && chown 65532:65532 "$work/velto.ini" && chmod 0600 "$work/velto.ini"
cp "\$SSL_CERT_FILE" "$work/ca.pem" && chmod 0644 "$work/ca.pem"
stop() {
  started=\$(date +%s%N)
  $podman stop -t 1 --cidfile "$work/demo.cid" > /dev/null
  ended=\$(date +%s%N)
  status=\$($podman inspect --format '{{.State.ExitCode}}' "\$(cat "$work/demo.cid")")
  echo "\$(( (ended - started) / 1000000 )) \$status" > "$work/stopped"
  exit 0
}
trap stop TERM
$podman run --cidfile "$work/demo.cid" --network host ${limits[*]} ${locked[*]} \\
  -v "$work/velto.ini:/etc/velto/velto.ini:ro" -v "$work/ca.pem:/demo/ca.pem:ro" \\
  -e SSL_CERT_FILE=/demo/ca.pem -e HTTP_PROXY="\$HTTP_PROXY" -e HTTPS_PROXY="\$HTTPS_PROXY" \\
  -e TZ="\${TZ:-UTC}" \\
  "$image" &
wait \$!
LAUNCHER
chmod 0755 "$work/velto"
# The log's stamps in Shanghai's time: the image's zone files serve TZ (without them, UTC).
hour() { TZ=Asia/Shanghai date '+%Y/%m/%d %H:'; }
before=$(hour)
said=$(TZ=Asia/Shanghai "$fakes" --demo "$work/velto" 70 2>&1) || { echo "$said"; fail "the demo failed"; }
after=$(hour)
stamp=$(echo "$said" | grep -m1 -oE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:' || true)
[ "$stamp" = "$before" ] || [ "$stamp" = "$after" ] ||
  { echo "$said"; fail "the log's stamp $stamp is not Asia/Shanghai's ($before)"; }
for want in "velto would run: 2 names" "home.example.com" "刷新成功" "没有变化" \
            "home.example.com's A record now holds 203.0.113.50, www.example.com's AAAA 2001:db8::7"; do
  echo "$said" | grep -qF "$want" || { echo "$said"; fail "the demo did not say: $want"; }
done
[ -s "$work/stopped" ] || { echo "$said"; fail "the demo's container was never stopped"; }
read -r took status < "$work/stopped"
[ "$status" = 143 ] || fail "podman stop -t 1 ended velto with status $status, not 143"
echo "the demo through the image: records set and updated; stopped with status 143 within the" \
  "second podman gives (podman stop took $took ms in all)"

# 3: the file as root keeps it, which the image's user cannot read.
printf '[common]\nid = 1\ntoken = abcdef0123456789\n[domain<1>]\ndomain = example.org\nprefix = home\n' \
  > "$work/root.ini"
chown 0:0 "$work/root.ini"
chmod 0600 "$work/root.ini"
unreadable() {
  local at=$1 arch=$2
  set +e
  said=$(timeout 60 "$podman" run --cidfile "$work/$arch.cid" --network none "${limits[@]}" \
    "${locked[@]}" -v "$work/root.ini:/etc/velto/velto.ini:ro" "$at" 2>&1)
  status=$?
  set -e
  [ "$status" = 1 ] || { echo "$said"; fail "$arch: an unreadable file ended it with $status, not 1"; }
  echo "$said" | grep -q "cannot read it: open /etc/velto/velto.ini: Permission denied" ||
    { echo "$said"; fail "$arch: velto-check did not say why"; }
  echo "$arch: an unreadable file ends the container with velto-check's reason and status 1"
}
unreadable "$image" amd64
if [ -n "$arm64_image" ]; then
  if [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    unreadable "$arm64_image" arm64
  else
    echo "arm64 image: skipped, no binfmt_misc entry for arm64 to run it under qemu-user"
  fi
fi
