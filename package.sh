#!/usr/bin/env bash
# Builds the Debian packages of Тикалон from debian/, source and binaries:
#   BUILD_DIR/tikalon_<version>_<arch>.deb, tikalon-dbgsym_<version>_<arch>.deb,
#   tikalon_<version>.dsc and .tar.xz, the .changes and .buildinfo,
#   and BUILD_DIR/build.log, the whole build's output.
# Usage: package.sh [BUILD_DIR]     (BUILD_DIR: build-package beside this script)
set -euo pipefail
here=$(cd -- "$(dirname -- "$0")" && pwd) || exit 1
build=$(realpath -m -- "${1:-$here/build-package}")
cd -- "$here"

scripts/install-deps.sh build run package
version=$(dpkg-parsechangelog -l debian/changelog -S Version)

# dpkg-buildpackage writes its results beside the source folder, so the
# sources (as they are now, committed or not, without build trees) are
# copied into a folder of their own; one with a plain path, since debhelper
# hands the path to make, which would expand a "$" in it. The results are
# moved into BUILD_DIR.
mkdir -p "$build"
rm -rf "$build"/tikalon[_-]*
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
source=$work/tikalon-$version
mkdir "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - -cf - | tar -C "$source" -xf -
else
  tar --exclude='./build*' --exclude='./_build*' --exclude=./.git -cf - . | tar -C "$source" -xf -
fi

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}
(cd "$source" && dpkg-buildpackage -us -uc) >"$build/build.log" 2>&1 \
  || { tail -n 40 "$build/build.log" >&2; echo "dpkg-buildpackage failed: $build/build.log" >&2; exit 1; }
rm -rf "$source"
mv -- "$work"/tikalon[_-]* "$build"/
ls -1 "$build"/tikalon*.deb
