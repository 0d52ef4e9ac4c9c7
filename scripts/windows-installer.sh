#!/usr/bin/env bash
# Builds the Windows installer from the laid-out folder of the zip (scripts/windows-package.sh),
# with NSIS's makensis: packaging/windows/installer.nsi, given an include file made here that
# installs, and removes again, each file of the folder by name.
#   scripts/windows-installer.sh BUILD_DIR PACKAGE_NAME SETUP_NAME   gives BUILD_DIR/SETUP_NAME.exe
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: $0 BUILD_DIR PACKAGE_NAME SETUP_NAME}
name=${2:?}
setup=${3:?}
folder=$(realpath "$build/$name")
files=$(realpath "$build")/installer-files.nsh
version=$(sed -n 's/^project(boardterm[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)

windows_path() { printf '%s' "${1//\//\\}"; }
{
    echo '!macro InstallFiles'
    (cd "$folder" && find . -type d | sort) | while read -r dir; do
        dir=${dir#.}
        echo "    SetOutPath \"\$INSTDIR$(windows_path "$dir")\""
        find "$folder$dir" -maxdepth 1 -type f | sort | while read -r file; do
            echo "    File \"$file\""
        done
    done
    echo '    SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro RemoveFiles'
    (cd "$folder" && find . -type f | sort) | while read -r file; do
        echo "    Delete \"\$INSTDIR$(windows_path "${file#.}")\""
    done
    # The deepest folders first; each goes only when nothing else is left in it.
    (cd "$folder" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
        echo "    RMDir \"\$INSTDIR$(windows_path "${dir#.}")\""
    done
    echo '!macroend'
} >"$files"

makensis -V2 -NOCD -DVERSION="$version" -DPUBLISHER="The boardterm developers" \
    -DSOURCE="$folder" -DFILES="$files" -DSIZE_KB="$(du -sk "$folder" | cut -f1)" \
    -DICON="$PWD/packaging/windows/boardterm.ico" -DOUTFILE="$(realpath "$build")/$setup.exe" \
    packaging/windows/installer.nsi
echo "windows-installer: $build/$setup.exe ($(du -k "$build/$setup.exe" | cut -f1) KiB)"
