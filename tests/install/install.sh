#!/usr/bin/env bash
# Installs the build into a folder of its own and checks the install as a desktop sees it: the
# programs, desktop entry, icons, AppStream metainfo, manual pages and package documents at
# their GNUInstallDirs places, each valid; then runs the installed programs' --version with no
# display at all. The programs run with the test run's network guard and a settings folder of
# their own that names the loopback address.
#   install.sh BUILD_DIR VERSION
# Exits 77 (counted as skipped), saying why, when a checking tool is missing.
set -euo pipefail

build=$1
version=$2

for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expected=(
    bin/boardterm
    bin/boardsim
    bin/boardctl
    share/applications/org.boardterm.boardterm.desktop
    share/metainfo/org.boardterm.boardterm.metainfo.xml
    share/icons/hicolor/scalable/apps/boardterm.svg
    share/icons/hicolor/256x256/apps/boardterm.png
    share/man/man1/boardterm.1.gz
    share/man/man1/boardsim.1.gz
    share/man/man1/boardctl.1.gz
    share/bash-completion/completions/boardctl
    share/doc/boardterm/copyright
    share/doc/boardterm/changelog.gz
)
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in bin/boardterm bin/boardsim bin/boardctl; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done

desktop=$prefix/share/applications/org.boardterm.boardterm.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
# The entry starts the installed program with no arguments and names the installed icon.
grep -qx 'Exec=boardterm' "$desktop" || fail "the desktop entry's Exec is not plain boardterm"
grep -qx 'Icon=boardterm' "$desktop" || fail "the desktop entry's Icon is not boardterm"

appstreamcli validate --no-net "$prefix/share/metainfo/org.boardterm.boardterm.metainfo.xml" \
    || fail "appstreamcli rejects the metainfo"

for page in boardterm boardsim boardctl; do
    file=$prefix/share/man/man1/$page.1.gz
    # As lintian reads a manual page: any warning from the formatter counts.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q -- '--version' \
        || fail "$page.1 does not describe --version"
done

# The settings folder and working directory of the programs' own, before either runs.
mkdir -p "$work/data/ICS" "$work/cwd"
printf '[Data]\r\nServer=127.0.0.1\r\nPort=9\r\n' >"$work/data/ICS/boardterm.ini"
bash -n "$prefix/share/bash-completion/completions/boardctl" \
    || fail "the bash completion of boardctl is not valid bash"
for program in boardterm boardsim boardctl; do
    output=$(cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_DATA_HOME="$work/data" LD_PRELOAD="${BOARDTERM_NETGUARD:-}" \
        "$prefix/bin/$program" --version) || fail "installed $program --version failed"
    [ "$output" = "$program $version" ] \
        || fail "installed $program --version printed \"$output\", not \"$program $version\""
done

if ((failures)); then
    echo "$failures failures"
    exit 1
fi
echo "installed and checked: ${expected[*]}"
