#!/usr/bin/env bash
# The package check runs for any user after any other: after root's run,
# an ordinary user's run takes a lock of its own, and removes it as it ends.
# Needs root, to make the ordinary user (a throwaway system user).
# Usage: any_user.sh TEST_PACKAGING BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
script=$1; shift
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: only root can make another user for this test"
  exit 77
fi
user=tikalon-pkg-$$
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" || exit 1
uid=$(id -u "$user")
work=$(mktemp -d)
# The user's lock goes with the user.
trap 'rm -f "/run/lock/tikalon-package-test-$uid.lock"; userdel "$user" 2>/dev/null; rm -rf "$work"' EXIT
# The user may not reach the source tree: the script is all the check needs.
chmod 755 "$work"
cp "$script" "$work/test_packaging.sh"
chmod 644 "$work/test_packaging.sh"
install -d -o "$user" -m 700 "$work/home"

bash "$work/test_packaging.sh" lock "$@" || { echo "FAIL: root cannot take the lock"; exit 1; }
setpriv --reuid="$uid" --regid="$(id -g "$user")" --clear-groups \
  env HOME="$work/home" TMPDIR="$work/home" bash "$work/test_packaging.sh" lock "$@" \
  || { echo "FAIL: after root, the user $user cannot take the lock"; exit 1; }
echo "ok: root, then the user $user, each took the lock"
[ -e "/run/lock/tikalon-package-test-$uid.lock" ] && { echo "FAIL: the user's run leaves its lock behind"; exit 1; }
echo "ok: the user's run removed its lock"
