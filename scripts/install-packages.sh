#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that this machine lacks (as root), or
# says which are missing. The lock keeps two scripts of the project from running apt at once.
#   install-packages.sh [--no-recommends] [--no-start [PACKAGE:]SERVICE]... PACKAGE...
# --no-recommends installs what the packages depend on and nothing they merely recommend.
# --no-start SERVICE: the system service of that name, which the package of the same name brings,
# is neither started by its install nor enabled after it, on a booted Debian and in a chroot alike.
# --no-start PACKAGE:SERVICE does the same for a service that another package brings, one that the
# packages named depend on (epmd, of erlang-base, which rabbitmq-server needs). Its socket unit,
# where it has one, too. A package that was installed before keeps its service as it was.
set -euo pipefail

apt_options=()
no_start=()
while (($#)); do
    case $1 in
        --no-recommends) apt_options=(--no-install-recommends); shift ;;
        --no-start) no_start+=("$2"); shift 2 ;;
        *) break ;;
    esac
done

missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
        || missing+=("$package")
done
((${#missing[@]})) || exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]})." >&2
    exit 1
fi

# The services of --no-start that this install brings: those whose package is not installed yet.
held=()
for entry in "${no_start[@]}"; do
    dpkg-query -W -f='${Status}' "${entry%%:*}" 2>/dev/null | grep -q 'install ok installed' \
        || held+=("${entry#*:}")
done

echo "Installing: ${missing[*]}"
exec 9>/tmp/apt.lock
flock 9
# invoke-rc.d and deb-systemd-invoke, which a package's scripts start its service with, ask
# policy-rc.d first: 101 forbids. One of the machine's own is left in place (the service is then
# stopped after the install, should it have let it start).
policy=/usr/sbin/policy-rc.d
own_policy=
if ((${#held[@]})) && [ ! -e "$policy" ]; then
    own_policy=$policy
    trap 'rm -f "$own_policy"' EXIT
    {
        echo '#!/bin/sh'
        echo "# boardterm's scripts/install-packages.sh, for the length of one install: the services"
        echo '# it names are not started.'
        echo 'case "$1" in'
        for service in "${held[@]}"; do
            printf '    %s | %s.service | %s.socket) exit 101 ;;\n' "$service" "$service" "$service"
        done
        echo 'esac'
        echo 'exit 0'
    } >"$policy"
    chmod 755 "$policy"
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
if [ -n "$own_policy" ]; then
    rm -f "$own_policy"
    trap - EXIT
fi

for service in "${held[@]}"; do
    # Not started at boot: the systemd units' links and the System V init script's.
    deb-systemd-helper disable "$service.service" >/dev/null 2>&1 || true
    deb-systemd-helper disable "$service.socket" >/dev/null 2>&1 || true
    [ ! -x "/etc/init.d/$service" ] || update-rc.d "$service" disable >/dev/null 2>&1 || true
    if [ -d /run/systemd/system ]; then
        systemctl daemon-reload >/dev/null 2>&1 || true
        [ -n "$own_policy" ] || systemctl stop "$service.socket" "$service.service" >/dev/null 2>&1 \
            || true
    elif [ -z "$own_policy" ] && [ -x "/etc/init.d/$service" ]; then
        invoke-rc.d "$service" stop >/dev/null 2>&1 || true
    fi
    echo "Installed $service with its system service disabled and not started"
done
