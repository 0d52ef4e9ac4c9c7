#!/usr/bin/env bash
# Lays out the Windows programs with every DLL they load that Windows itself does not have (Qt's,
# libmosquitto's and OpenSSL's, MinGW's runtime), the platform and style plugins, README.txt and
# the licences of everything in
# the folder, and zips the folder. Fails when a program or DLL in it imports a DLL that is neither
# in the folder nor one of Windows' own, or when a DLL in it has no licence in licenses\.
#   scripts/windows-package.sh QT_PREFIX MOSQUITTO_PREFIX BUILD_DIR PACKAGE_NAME
# gives BUILD_DIR/PACKAGE_NAME.zip.
set -euo pipefail

qt=${1:?usage: $0 QT_PREFIX MOSQUITTO_PREFIX BUILD_DIR PACKAGE_NAME}
mosquitto=${2:?}
build=${3:?}
name=${4:?}
folder=$build/$name
objdump=x86_64-w64-mingw32-objdump
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
# Where a DLL that Windows lacks is found; the first folder that has it wins.
search=("$qt/bin" "$mosquitto/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)
# Wine's own builds of Windows' system DLLs: a name among them is one Windows has.
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

rm -rf "$folder" "$build/$name.zip"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$build/app/boardterm.exe" "$build/sim/boardsim.exe" "$build/ctl/boardctl.exe" "$folder/"
# boardctl plot draws on Windows' own platform too, which needs no display there.
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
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

# Text files in Windows' line ends.
windows_text() { sed 's/\r*$/\r/' "$@"; }
version=$(sed -n 's/^project(boardterm[^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
qt_debian_version=$(cat "$qt/.boardterm-complete")
qt_version=${qt_debian_version%%[+-]*}
mosquitto_debian_version=$(sed -n 1p "$mosquitto/.boardterm-complete")
openssl_debian_version=$(sed -n 2p "$mosquitto/.boardterm-complete")
windows_text packaging/windows/README.txt | sed "s/@VERSION@/$version/" >"$folder/README.txt"
mkdir -p "$folder/licenses"
windows_text packaging/windows/licenses-README.txt \
    | sed "s/@QT_VERSION@/$qt_version/g; s/@QT_DEBIAN_VERSION@/$qt_debian_version/g;
           s/@MOSQUITTO_VERSION@/${mosquitto_debian_version%%-*}/g;
           s/@MOSQUITTO_DEBIAN_VERSION@/$mosquitto_debian_version/g;
           s/@OPENSSL_VERSION@/${openssl_debian_version%%-*}/g;
           s/@OPENSSL_DEBIAN_VERSION@/$openssl_debian_version/g" \
    >"$folder/licenses/README.txt"
windows_text LICENSE >"$folder/licenses/boardterm.txt"
windows_text /usr/share/common-licenses/LGPL-3 >"$folder/licenses/LGPL-3.txt"
windows_text /usr/share/common-licenses/GPL-3 >"$folder/licenses/GPL-3.txt"
windows_text /usr/share/doc/libqt6core6/copyright >"$folder/licenses/Qt-copyright.txt"
windows_text /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright \
    >"$folder/licenses/GCC-runtime.txt"
windows_text /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$folder/licenses/mingw-w64.txt"
for licence in "$mosquitto"/share/licenses/*.txt; do
    windows_text "$licence" >"$folder/licenses/$(basename "$licence")"
done

# Every DLL shipped is one that licenses\README.txt names a licence for.
while read -r dll; do
    case $dll in
        Qt6*.dll | platforms/*.dll | styles/*.dll | libgcc_s_seh-1.dll | libstdc++-6.dll \
            | libwinpthread-1.dll | libmosquitto.dll | libssl-3-x64.dll | libcrypto-3-x64.dll) ;;
        *)
            echo "windows-package: $dll is in the folder with no licence in licenses\\" >&2
            exit 1
            ;;
    esac
done < <(cd "$folder" && find . -name '*.dll' | sed 's/^\.\///')

# Debug symbols stay behind: MinGW's runtime DLLs carry theirs.
find "$folder" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
(cd "$build" && zip -qr "$name.zip" "$name")
echo "windows-package: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB):"
(cd "$folder" && find . -type f | sort | sed 's/^\.\//  /')
