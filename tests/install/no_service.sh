#!/usr/bin/env bash
# scripts/install-packages.sh --no-start SERVICE: while the package of that name installs, the
# machine's policy-rc.d (which invoke-rc.d and deb-systemd-invoke ask before they start a service)
# forbids starting it and lets every other service start; afterwards the policy is gone again and
# the service is disabled, for systemd and System V init alike. A policy-rc.d of the machine's
# own stays as it was, and a service that it let start is stopped. A package installed before
# keeps its service as it is; so does a service of a dependency (--no-start PACKAGE:SERVICE), held
# while PACKAGE is not installed yet. Guards the test install that started and enabled mosquitto's
# system broker on port 1883, and the one that enabled erlang-base's epmd for rabbitmq-server.
#
# apt-get, dpkg-query and the service tools are stand-ins that log what they are asked (apt-get's
# install asks policy-rc.d what a package's scripts would, for the services named beside the
# package in $work/brings, its dependencies' among them, else its own); /usr/sbin and /etc/init.d
# are overlays of a mount namespace of the test's own, so nothing of the machine's changes.
#   no_service.sh SCRIPT
# Exits 77 (counted as skipped) where no such namespace can be made (not root, no unshare).
set -euo pipefail

script=$1
[ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null \
    || { echo "skipped: needs root and unshare for a mount namespace"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# The stand-ins. dpkg-query knows the packages named in $work/installed.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
grep -qx "${!#}" "$WORK/installed" && printf 'install ok installed'
exit 0
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$WORK/log"
[ "$1" = install ] || exit 0
for package; do
    case $package in -*|install) continue ;; esac
    services=$(sed -n "s/^$package //p" "$WORK/brings")
    for service in ${services:-$package}; do
        if [ -x /usr/sbin/policy-rc.d ]; then
            status=0
            /usr/sbin/policy-rc.d "$service" start || status=$?
            echo "policy for $service start: $status" >>"$WORK/log"
        else
            echo "policy for $service start: none" >>"$WORK/log"
        fi
    done
done
EOF
for tool in deb-systemd-helper update-rc.d invoke-rc.d systemctl; do
    printf '#!/bin/bash\necho "%s $*" >>"$WORK/log"\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# scenario NAME INSTALLED MACHINE_POLICY ARGUMENT...: runs the script in a namespace of its own
# with INSTALLED the packages already there and, unless MACHINE_POLICY is empty, a policy-rc.d of
# the machine's own; the log, and what became of policy-rc.d, are in $work/NAME.*. $BRINGS, when
# set, says which services each package's install starts ("PACKAGE SERVICE..." lines).
scenario() {
    local name=$1 installed=$2 machine_policy=$3
    shift 3
    rm -rf "$work/sbin" "$work/init.d" "$work/log"
    mkdir -p "$work/sbin/upper" "$work/sbin/work" "$work/init.d/upper" "$work/init.d/work"
    printf '%s\n' $installed >"$work/installed"
    printf '%s\n' "${BRINGS:-}" >"$work/brings"
    : >"$work/log"
    WORK=$work PATH=$work/bin:$PATH MACHINE_POLICY=$machine_policy unshare -m bash -c '
        set -e
        mount --make-rprivate /
        mount -t overlay overlay -o lowerdir=/usr/sbin,upperdir=$WORK/sbin/upper,workdir=$WORK/sbin/work /usr/sbin
        mount -t overlay overlay -o lowerdir=/etc/init.d,upperdir=$WORK/init.d/upper,workdir=$WORK/init.d/work /etc/init.d
        rm -f /usr/sbin/policy-rc.d
        if [ -n "$MACHINE_POLICY" ]; then
            printf "%s\n" "$MACHINE_POLICY" >/usr/sbin/policy-rc.d
            chmod 755 /usr/sbin/policy-rc.d
        fi
        printf "#!/bin/sh\n" >/etc/init.d/fakebroker
        chmod 755 /etc/init.d/fakebroker
        status=0
        "$0" "$@" >"$WORK/output" 2>&1 || status=$?
        echo "exit $status" >>"$WORK/log"
        if [ -e /usr/sbin/policy-rc.d ]; then cat /usr/sbin/policy-rc.d; else echo "(none)"; fi \
            >"$WORK/policy-after"
    ' "$script" "$@"
    cp "$work/log" "$work/$name.log"
    cp "$work/policy-after" "$work/$name.policy"
}

expect_line() {
    grep -qxF -- "$2" "$work/$1.log" || fail "$1: the log lacks \"$2\":
$(cat "$work/$1.log")"
}
expect_no_line() {
    ! grep -qF -- "$2" "$work/$1.log" || fail "$1: the log has \"$2\":
$(cat "$work/$1.log")"
}

scenario fresh "" "" --no-recommends --no-start fakebroker fakebroker otherpackage
expect_line fresh "policy for fakebroker start: 101"
expect_line fresh "policy for otherpackage start: 0"
expect_line fresh "deb-systemd-helper disable fakebroker.service"
expect_line fresh "update-rc.d fakebroker disable"
expect_line fresh "exit 0"
expect_no_line fresh "invoke-rc.d"
[ "$(cat "$work/fresh.policy")" = "(none)" ] || fail "fresh: policy-rc.d left behind:
$(cat "$work/fresh.policy")"

machine_policy='#!/bin/sh
exit 0'
scenario machine-policy "" "$machine_policy" --no-start fakebroker fakebroker
expect_line machine-policy "policy for fakebroker start: 0"
expect_line machine-policy "deb-systemd-helper disable fakebroker.service"
expect_line machine-policy "invoke-rc.d fakebroker stop"
[ "$(cat "$work/machine-policy.policy")" = "$machine_policy" ] \
    || fail "machine-policy: the machine's policy-rc.d was changed:
$(cat "$work/machine-policy.policy")"

scenario installed-before "fakebroker" "" --no-start fakebroker fakebroker otherpackage
expect_line installed-before "policy for otherpackage start: none"
expect_no_line installed-before "fakebroker"

# fakebroker depends on fakelib, whose install brings the service fakedaemon.
BRINGS="fakebroker fakebroker fakedaemon" scenario dependency "" "" --no-start fakebroker \
    --no-start fakelib:fakedaemon fakebroker
expect_line dependency "policy for fakebroker start: 101"
expect_line dependency "policy for fakedaemon start: 101"
expect_line dependency "deb-systemd-helper disable fakedaemon.service"
expect_line dependency "deb-systemd-helper disable fakedaemon.socket"
expect_line dependency "exit 0"

BRINGS="fakebroker fakebroker fakedaemon" scenario dependency-before "fakelib" "" \
    --no-start fakebroker --no-start fakelib:fakedaemon fakebroker
expect_line dependency-before "policy for fakedaemon start: 0"
expect_no_line dependency-before "fakedaemon.service"

((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "every scenario as expected"
