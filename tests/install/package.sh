#!/usr/bin/env bash
# Makes the Debian package from the build, as `cmake --build BUILD_DIR --target package` does,
# and checks it: the files it holds and their modes (dpkg-deb -c), the control fields, the
# dependencies computed from the binaries and the font, boardctl's link to libmosquitto (the MQTT
# bridge) and the dependency on it, the programs' hardening (hardening-check) and sections, and
# lintian with no error, warning or information (its findings, pedantic ones too, are printed).
#   package.sh CPACK BUILD_DIR VERSION BUILD_KIND MQTT
# MQTT is "mqtt" for a build with boardctl's bridge (the default), "no-mqtt" for one configured
# with -DBOARDTERM_MQTT=OFF.
# Exits 77 (counted as skipped), saying why, when a packaging tool is missing or BUILD_KIND is
# "sanitized": a sanitizer build is never packaged, and is built without the hardening.
set -euo pipefail

cpack=$1
build=$2
version=$3
mqtt=$5
[ "$4" != sanitized ] || { echo "skipped: a sanitizer build is not packaged"; exit 77; }

for tool in dpkg-deb dpkg-shlibdeps lintian hardening-check readelf; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
deb=$work/boardterm_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$work"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every file, with its mode and owner; directories must all be 0755 root/root.
expected_files="-rwxr-xr-x root/root ./usr/bin/boardctl
-rwxr-xr-x root/root ./usr/bin/boardsim
-rwxr-xr-x root/root ./usr/bin/boardterm
-rw-r--r-- root/root ./usr/share/applications/org.boardterm.boardterm.desktop
-rw-r--r-- root/root ./usr/share/bash-completion/completions/boardctl
-rw-r--r-- root/root ./usr/share/doc/boardterm/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/boardterm/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/boardterm.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/boardterm.svg
-rw-r--r-- root/root ./usr/share/man/man1/boardctl.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/boardsim.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/boardterm.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/org.boardterm.boardterm.metainfo.xml"
contents=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$contents" | LC_ALL=C sort -k3)
[ "$files" = "$expected_files" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected_files") <(echo "$files") || true)"
odd_directories=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print }' \
    <<<"$contents")
[ -z "$odd_directories" ] || fail "directories not 0755 root/root:
$odd_directories"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = boardterm ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Section)" = electronics ] || fail "Section is \"$(field Section)\""
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] \
    || fail "Maintainer \"$(field Maintainer)\" is not a name and an address"
# Computed from the binaries by dpkg-shlibdeps: the Qt libraries they link and the C library.
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6; do
    [[ ", $depends," == *", $library ("* || ", $depends," == *", $library,"* ]] \
        || fail "Depends lacks $library: $depends"
done
[[ ", $depends," == *", fonts-wine,"* ]] || fail "Depends lacks fonts-wine: $depends"
description=$(field Description)
[ -n "$description" ] || fail "no Description"
# A CMake list set as the text shows up with a ';' between its parts.
[[ "$description" != *";"* ]] || fail "the Description carries list separators: $description"

# Built with the hardening of dpkg-buildflags. Debian 12's gives no control-flow protection
# (-fcf-protection), so that one is not asked for.
dpkg-deb -x "$deb" "$work/root"

# boardctl's MQTT bridge, which every build has but one configured with -DBOARDTERM_MQTT=OFF: the
# packaged boardctl links libmosquitto, and the package depends on it. A package built where
# libmosquitto was missing once lacked both without a word.
needed=$(readelf -d -W "$work/root/usr/bin/boardctl" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "readelf finds no NEEDED entry in boardctl"
links_mosquitto=no
grep -qx 'libmosquitto\.so\.1' <<<"$needed" && links_mosquitto=yes
depends_mosquitto=no
[[ ", $depends," == *", libmosquitto1 ("* || ", $depends," == *", libmosquitto1,"* ]] \
    && depends_mosquitto=yes
if [ "$mqtt" = mqtt ]; then
    [ "$links_mosquitto" = yes ] || fail "boardctl does not link libmosquitto.so.1; it needs:
$needed"
    [ "$depends_mosquitto" = yes ] || fail "Depends lacks libmosquitto1: $depends"
else
    [ "$links_mosquitto" = no ] || fail "boardctl links libmosquitto in a build without MQTT"
    [ "$depends_mosquitto" = no ] || fail "Depends names libmosquitto1 in a build without MQTT"
fi
for program in boardterm boardsim; do
    binary=$work/root/usr/bin/$program
    hardening=$(hardening-check --nocfprotection "$binary") \
        || fail "$program lacks some hardening:
$hardening"
    ! readelf -S -W "$binary" | grep -q ' \.comment ' || fail "$program carries a .comment section"
done

lintian_output=$(lintian --fail-on error,warning,info --pedantic --display-info \
    --tag-display-limit 0 "$deb" 2>&1) || fail "lintian reports errors, warnings or information"
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
echo "lintian: ${lintian_output:-no findings}"

if ((failures)); then
    echo "$failures failures"
    exit 1
fi
echo "packaged and checked: $(basename "$deb")"
