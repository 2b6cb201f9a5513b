#!/usr/bin/env bash
# A checkout may sit anywhere: in a folder whose name begins with a dash and
# holds a space, a "$" and a letter beyond ASCII. The sources (committed or
# not, without build trees) are copied into such a folder; there they
# configure, the program, its player and a unit test that starts a player
# by its path build, and the unit test passes. The folder goes when the
# test ends, however it ends.
# Usage: odd_path.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
checkout=$scratch/'-x $d ä b'
mkdir -- "$checkout" || exit 1

if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
        | (cd -- "$source_dir" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
            | tar --null -T - -cf -) | tar -C "$checkout" -xf -
else
    tar -C "$source_dir" --exclude='./build*' --exclude='./_build*' --exclude=./.git -cf - . | tar -C "$checkout" -xf -
fi
[ -f "$checkout/CMakeLists.txt" ] || { echo "FAIL: the sources were not copied into $checkout"; exit 1; }

# The compiler cache, when there is one, serves every run alike: paths
# below the scratch folder are hashed as relative ones.
cache=()
if command -v ccache >/dev/null; then
    cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=$scratch CCACHE_NOHASHDIR=1
fi
log=$scratch/build.log
step() {
    local what=$1; shift
    "$@" >>"$log" 2>&1 && return 0
    tail -n 40 "$log"
    echo "FAIL: $what in $checkout"
    exit 1
}
build=$checkout/build
step "cmake configures" cmake -S "$checkout" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache[@]}"
step "the program, its player and tst_melody_forecast build" \
    cmake --build "$build" -j"${TIKALON_CHECKOUT_JOBS:-4}" --target tikalon tikalon-player tst_melody_forecast
for program in tikalon tikalon-player; do
    [ -x "$build/src/$program" ] || { echo "FAIL: no $build/src/$program"; exit 1; }
done
echo "ok: configured and built in $checkout"
step "tst_melody_forecast passes" ctest --test-dir "$build" -R '^tst_melody_forecast$' --no-tests=error --output-on-failure
echo "ok: tst_melody_forecast passes there"
