#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that this machine lacks (as root), or
# says which are missing. The lock keeps two scripts of the project from running apt at once.
#   install-packages.sh [--no-recommends] PACKAGE...
# --no-recommends installs what the packages depend on and nothing they merely recommend.
set -euo pipefail

apt_options=()
if [ "${1:-}" = --no-recommends ]; then
    apt_options=(--no-install-recommends)
    shift
fi

missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done

if ((${#missing[@]})); then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]})." >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    flock /tmp/apt.lock apt-get update -qq
    DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
fi
