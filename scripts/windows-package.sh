#!/usr/bin/env bash
# Lays out the Windows programs with every DLL they load that Windows itself does not have (Qt's,
# MinGW's runtime), the platform and style plugins, and zips the folder. Fails when a program or
# DLL in it imports a DLL that is neither in the folder nor one of Windows' own.
#   scripts/windows-package.sh QT_PREFIX BUILD_DIR PACKAGE_NAME   gives BUILD_DIR/PACKAGE_NAME.zip
set -euo pipefail

qt=${1:?usage: $0 QT_PREFIX BUILD_DIR PACKAGE_NAME}
build=${2:?}
name=${3:?}
folder=$build/$name
objdump=x86_64-w64-mingw32-objdump
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
# Where a DLL that Windows lacks is found; the first folder that has it wins.
search=("$qt/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)
# Wine's own builds of Windows' system DLLs: a name among them is one Windows has.
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

rm -rf "$folder" "$build/$name.zip"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$build/app/boardterm.exe" "$build/sim/boardsim.exe" "$build/ctl/boardctl.exe" "$folder/"
# boardctl plot draws on the offscreen platform: no window, no display.
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$folder/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"

imports_of() {
    "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

is_system_dll() {
    local lower
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$1")
    [[ $lower == api-ms-win-* || $lower == ext-ms-* ]] || [ -e "$system_dlls/$lower" ]
}

# Copies in every DLL that something in the folder imports, until nothing new is imported.
pending=("$folder"/*.exe "$folder"/platforms/*.dll "$folder"/styles/*.dll)
while ((${#pending[@]})); do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r dll; do
        [ -n "$dll" ] || continue
        [ -e "$folder/$dll" ] && continue
        found=
        for dir in "${search[@]}"; do
            if [ -e "$dir/$dll" ]; then
                found=$dir/$dll
                break
            fi
        done
        if [ -n "$found" ]; then
            cp "$found" "$folder/"
            pending+=("$folder/$dll")
        elif ! is_system_dll "$dll"; then
            echo "windows-package: $(basename "$file") imports $dll, which is neither in the" \
                 "folder nor part of Windows" >&2
            exit 1
        fi
    done < <(imports_of "$file")
done

# Debug symbols stay behind: MinGW's runtime DLLs carry theirs.
find "$folder" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
(cd "$build" && zip -qr "$name.zip" "$name")
echo "windows-package: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB):"
(cd "$folder" && find . -type f | sort | sed 's/^\.\//  /')
