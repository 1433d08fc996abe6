#!/usr/bin/env bash
# Builds the Debian package, checks what it declares and holds, then unpacks it and runs the
# program from it on the display: the package is complete enough to start and reach its runtime.
# usage: debian_package_test.sh BUILD_DIR XPROBE
set -euo pipefail
build=$1
xprobe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in nodejs libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libglib2.0-bin; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/quorvin-desktop ./usr/lib/quorvin-desktop/tools/security ./usr/lib/quorvin-desktop/tools/osascript \
    ./usr/lib/quorvin-desktop/desktop-runtime/app/server.js ./usr/share/applications/app.quorvin.desktop.desktop \
    ./usr/share/metainfo/app.quorvin.desktop.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/app.quorvin.desktop.png; do
    grep -q " $path\$" <<< "$contents" || fail "the package lacks $path"
done
grep -q " ./usr/lib/quorvin-desktop/desktop-runtime/node/bin/node -> /usr/bin/node\$" <<< "$contents" \
    || fail "the runtime's node is not the system's"

# The unpacked /usr is a prefix like any other: run the program from it.
dpkg-deb -x "$deb" "$work/root"
HOME=$work/home "$work/root/usr/bin/quorvin-desktop" &
app=$!
window=$("$xprobe" wait Quorvin 60) || fail "no window"
port=
for _ in $(seq 300); do
    for child in $(cat /proc/$app/task/*/children 2> /dev/null); do
        port=$(tr '\0' '\n' < /proc/$child/environ 2> /dev/null | sed -n 's/^PORT=//p')
        [[ -n $port ]] && break 2
    done
    sleep 0.1
done
[[ -n $port ]] || fail "no runtime started"
"$xprobe" close "$window"
wait $app || fail "the program ended with $?"
echo "1 passed, 0 failed"
