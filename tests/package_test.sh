#!/usr/bin/env bash
# The Debian package from the tree: built, linted, its maintainer scripts read, installed,
# checked and purged. Needs root (or sudo): it installs the package on this machine.
#   tests/package_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
install_packaging() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    debhelper dpkg-dev lintian > /dev/null
}
install_packaging || { $sudo apt-get update -qq && install_packaging; }
pkg=$(mktemp -d)
mkdir "$pkg/velto"
git ls-files -co --exclude-standard | tar -cf - -T - | tar -xf - -C "$pkg/velto"
(cd "$pkg/velto" && dpkg-buildpackage -us -uc -b > "$pkg/build.log" 2>&1) ||
  { tail -40 "$pkg/build.log"; exit 1; }
lintian --fail-on error,warning "$pkg"/velto_*.changes
deb=$(ls "$pkg"/velto_*_"$(dpkg --print-architecture)".deb)
# The maintainer scripts, read (systemd is not PID 1 here): an upgrade try-restarts a running
# velto and starts nothing else; no script stops it for an upgrade.
dpkg-deb -e "$deb" "$pkg/control"
grep -qE "deb-systemd-invoke try-restart '?velto.service" "$pkg/control/postinst" ||
  { echo "postinst does not restart a running velto after an upgrade"; cat "$pkg/control/postinst"; exit 1; }
# ...under the new unit: systemd reloads first.
reload=$(grep -n 'daemon-reload' "$pkg/control/postinst" | head -1 | cut -d: -f1)
restart=$(grep -nE "try-restart '?velto.service" "$pkg/control/postinst" | head -1 | cut -d: -f1)
[ -n "$reload" ] && [ "$reload" -lt "$restart" ] ||
  { echo "postinst restarts velto before systemd reloads its unit"; cat "$pkg/control/postinst"; exit 1; }
if grep -E 'deb-systemd-invoke (\$_dh_action|start|restart)' "$pkg/control/postinst"; then
  echo "postinst starts velto"; exit 1
fi
if [ -f "$pkg/control/prerm" ] && grep -q 'deb-systemd-invoke stop' "$pkg/control/prerm" &&
   ! grep -q 'remove' "$pkg/control/prerm"; then
  echo "prerm stops velto for an upgrade"; cat "$pkg/control/prerm"; exit 1
fi
# An upgrade from a version whose velto.ini was a conffile (the file the user edited) asks
# nothing with no terminal, keeps the edit and leaves the package configured.
old="$pkg/old"
mkdir -p "$old/DEBIAN" "$old/etc/velto"
printf '; the example of an older velto\n' > "$old/etc/velto/velto.ini"
chmod 600 "$old/etc/velto/velto.ini"
printf '%s\n' "Package: velto" "Version: 0.0.9" "Architecture: $(dpkg --print-architecture)" \
  "Maintainer: velto developers <velto@velto.example>" \
  "Description: velto as an older version shipped it" " Its velto.ini is a conffile." \
  > "$old/DEBIAN/control"
echo /etc/velto/velto.ini > "$old/DEBIAN/conffiles"
dpkg-deb --build --root-owner-group "$old" "$pkg/old.deb" > /dev/null
$sudo dpkg -i "$pkg/old.deb" > /dev/null
echo "; edited by its user" | $sudo tee -a /etc/velto/velto.ini > /dev/null
DEBIAN_FRONTEND=noninteractive $sudo dpkg -i "$deb" < /dev/null > /dev/null ||
  { echo "the upgrade from a conffile failed"; exit 1; }
grep -q '^; edited by its user$' /etc/velto/velto.ini ||
  { echo "the upgrade from a conffile lost the edit"; exit 1; }
[ "$(dpkg-query -W -f='${Status}' velto)" = "install ok installed" ] ||
  { echo "the upgrade from a conffile left velto $(dpkg-query -W -f='${Status}' velto)"; exit 1; }
[ "$(stat -c %a /etc/velto/velto.ini)" = 600 ] || { echo "the upgrade opened velto.ini"; exit 1; }
$sudo dpkg --purge velto > /dev/null
[ ! -e /etc/velto ] || { echo "purge after the upgrade left /etc/velto"; exit 1; }
$sudo dpkg -i "$deb" > /dev/null
[ "$(stat -c %a /etc/velto/velto.ini)" = 600 ] || { echo "velto.ini is not 0600"; exit 1; }
# The file is the user's, no conffile: an upgrade (here, the same package again) asks nothing,
# even with no terminal, and keeps every edit.
# shellcheck disable=SC2016  # dpkg-query's own field syntax
if dpkg-query -W -f='${Conffiles}' velto | grep -q velto.ini; then
  echo "velto.ini is a conffile"; exit 1
fi
echo "; edited by its user" | $sudo tee -a /etc/velto/velto.ini > /dev/null
DEBIAN_FRONTEND=noninteractive $sudo dpkg -i "$deb" < /dev/null > /dev/null
grep -q '^; edited by its user$' /etc/velto/velto.ini || { echo "an upgrade lost the edit"; exit 1; }
[ "$(stat -c %a /etc/velto/velto.ini)" = 600 ] || { echo "an upgrade opened velto.ini"; exit 1; }
[ "$(dpkg-query -W -f='${Status}' velto)" = "install ok installed" ] ||
  { echo "the upgrade left velto $(dpkg-query -W -f='${Status}' velto)"; exit 1; }
cmp -s <(grep -v '^; edited by its user$' /etc/velto/velto.ini) \
  /usr/share/doc/velto/examples/velto.ini || { echo "the example was not copied as it is"; exit 1; }
if systemctl is-enabled velto > /dev/null 2>&1; then echo "the package enabled the unit"; exit 1; fi
# The example as installed holds no credential: the report says velto would not run.
report=$(/usr/sbin/velto-check -n -c /etc/velto/velto.ini) && { echo "$report"; exit 1; }
echo "$report" | grep -q "velto would not run: no credential" || { echo "$report"; exit 1; }
echo "$report" | grep -q "verbose                      on" || { echo "$report"; exit 1; }
# Without -c, velto-check and velto read the file the installed service gives velto.
# (velto-check exits 1 on that file, so its status stays out of the pipeline's.)
first=$( (/usr/sbin/velto-check -n || true) | head -1)
[ "$first" = "velto-check: /etc/velto/velto.ini" ] || { /usr/sbin/velto-check -n; exit 1; }
( /usr/sbin/velto -h 2>&1 || true ) | grep -q '/etc/velto/velto.ini' || { /usr/sbin/velto -h || true; exit 1; }
grep -q '^LoadCredential=velto.ini:/etc/velto/velto.ini$' /lib/systemd/system/velto.service ||
  { cat /lib/systemd/system/velto.service; exit 1; }
$sudo dpkg --purge velto > /dev/null
[ ! -e /usr/sbin/velto ] && [ ! -e /etc/velto ] || { echo "purge left files behind"; exit 1; }
rm -rf "$pkg"
echo "package built, lintian clean, installed, checked and purged"
