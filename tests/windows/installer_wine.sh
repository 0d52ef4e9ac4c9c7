#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine prefix of its own (its wineserver started
# inside the loopback-only namespace, and waited for at the end): a silent install for every
# user (Program Files, HKLM, the common Start menu), the installed programs run end to end against
# boardsim (e2e_wine.sh), and a silent uninstall that leaves no installed file, shortcut or
# registry entry behind and the user's settings in place; then the same for the current user alone
# (the user's programs folder, HKCU, the user's Start menu), where a file of the user's own in the
# program's folder stays, with the folder.
#   tests/windows/installer_wine.sh SETUP.exe PACKAGE_FOLDER VERSION
set -euo pipefail

setup=${1:?usage: $0 SETUP.exe PACKAGE_FOLDER VERSION}
package=${2:?}
version=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-common.sh"
enter_loopback_netns "$0" "$@"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# Wine's menu builder would copy the Start-menu shortcuts into this machine's own desktop menus.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
cleanup() {
    end_prefix_wineserver
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "installer: line $LINENO failed: $BASH_COMMAND" >&2' ERR

fail() {
    echo "installer: $*" >&2
    exit 1
}

start_prefix_wineserver installer
wineboot -i >/dev/null 2>&1
wineserver -w
windows_variable() { winepath -u "$(wine cmd /c echo "%$1%" | tr -d '\r')"; }
local_data=$(windows_variable LOCALAPPDATA)
program_files=$(windows_variable ProgramFiles)
common_menu=$(windows_variable ProgramData)/Microsoft/Windows/Start\ Menu/Programs
user_menu=$(windows_variable APPDATA)/Microsoft/Windows/Start\ Menu/Programs
settings=$local_data/ICS/boardterm.ini
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\boardterm'

# The files of the laid-out folder, which an install must hold, with its uninstaller.
expected=$( (cd "$package" && find . -type f; echo ./uninstall.exe) | sort)

registry_value() { # ROOT NAME: the value's data, or nothing when there is none
    wine reg query "$1\\$uninstall_key" /v "$2" 2>/dev/null | tr -d '\r' \
        | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

check_installed() { # FOLDER MENU ROOT
    local folder=$1 menu=$2 root=$3
    [ "$( (cd "$folder" && find . -type f) | sort)" = "$expected" ] \
        || fail "$folder holds: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
    for shortcut in boardterm.lnk README.lnk Licences.lnk; do
        [ -s "$menu/boardterm/$shortcut" ] || fail "no Start-menu shortcut $shortcut in $menu"
    done
    local windows_folder
    windows_folder=$(winepath -w "$folder" | tr -d '\r')
    local -A want=(
        [DisplayName]=boardterm [DisplayVersion]=$version [Publisher]="The boardterm developers"
        [DisplayIcon]="$windows_folder\\boardterm.exe,0" [InstallLocation]=$windows_folder
        [UninstallString]="\"$windows_folder\\uninstall.exe\""
        [QuietUninstallString]="\"$windows_folder\\uninstall.exe\" /S")
    for name in "${!want[@]}"; do
        [ "$(registry_value "$root" "$name")" = "${want[$name]}" ] \
            || fail "$root $name is \"$(registry_value "$root" "$name")\", not \"${want[$name]}\""
    done
    local size
    size=$(registry_value "$root" EstimatedSize)
    (( size > 1000 )) || fail "$root EstimatedSize is \"$size\""
}

# Waits for the uninstaller, which runs as a copy of itself in the temporary folder.
uninstall() { # FOLDER
    wine "$1/uninstall.exe" /S
    wait_for 120 bash -c "[ ! -e '$1/uninstall.exe' ]" || fail "the uninstaller did not finish"
    wineserver -w
}

check_removed() { # FOLDER MENU ROOT LEFT
    local folder=$1 menu=$2 root=$3 left=$4
    if [ -n "$left" ]; then
        [ "$( (cd "$folder" && find . -mindepth 1) | sort)" = "./$left" ] \
            || fail "the uninstall left: $(cd "$folder" && find . -mindepth 1 | tr '\n' ' ')"
    else
        [ ! -e "$folder" ] || fail "the uninstall left: $(find "$folder" | tr '\n' ' ')"
    fi
    [ ! -e "$menu/boardterm" ] || fail "the uninstall left $menu/boardterm"
    ! wine reg query "$root\\$uninstall_key" >/dev/null 2>&1 || fail "the uninstall left $root's key"
    # Nothing in Wine's registry files names the install (they are written when the wineserver
    # ends); the fonts' folder, /usr/local/share/fonts/boardterm, is named there from the start.
    ! grep -i 'Uninstall\\\\boardterm\|Programs\\\\boardterm\|Program Files\\\\boardterm' \
        "$WINEPREFIX"/*.reg || fail "the registry still names the install"
    [ -s "$settings" ] || fail "the uninstall took the settings file"
}

# For every user: the default of a silent install by an administrator, as Wine's user is.
wine "$setup" /S || fail "the silent install ended with $?"
wineserver -w
folder=$program_files/boardterm
check_installed "$folder" "$common_menu" HKLM
bash "$here/e2e_wine.sh" "$folder" || fail "the installed programs failed end to end"
[ -s "$settings" ] || fail "no settings file after the run"
settings_before=$(md5sum <"$settings")
uninstall "$folder"
check_removed "$folder" "$common_menu" HKLM ""
[ "$(md5sum <"$settings")" = "$settings_before" ] || fail "the uninstall changed the settings"
echo "installer: for every user, installed, run and removed"

# For the current user alone.
wine "$setup" /S /CurrentUser || fail "the silent install for the current user ended with $?"
wineserver -w
folder=$local_data/Programs/boardterm
check_installed "$folder" "$user_menu" HKCU
[ ! -e "$program_files/boardterm" ] || fail "the install for the current user went to Program Files"
echo "notes" >"$folder/my-notes.txt"
uninstall "$folder"
check_removed "$folder" "$user_menu" HKCU my-notes.txt
echo "installer: for the current user, installed and removed; the user's own file stays"
echo "installer: passed"
