#!/usr/bin/env bash
# Runs the connect time-out test (the binary given) in a network namespace made for it: loopback
# alone, SYN retries lowered to one (an attempt is given up after about three seconds), and a
# firewall rule that drops SYNs to one loopback port, so a connect there waits until the system
# gives up. Nothing outside the namespace is touched. Exits 77, which the test run counts as
# skipped, saying why, when the namespace or a firewall tool cannot be had.
set -uo pipefail

skip() {
    echo "skipped: $*"
    exit 77
}

if [ "${BOARDTERM_SILENT_NETNS:-}" != 1 ]; then
    for flags in -n -rn; do
        if unshare "$flags" true 2>/dev/null; then
            BOARDTERM_SILENT_NETNS=1 exec unshare "$flags" bash "$0" "$@"
        fi
    done
    skip "no network namespace can be made here (unshare -n and unshare -rn both fail)"
fi

binary=$1
# The namespace is new and empty: nothing else listens on this port.
port=47011

ip link set lo up || skip "loopback cannot be brought up in the namespace"
sysctl -qw net.ipv4.tcp_syn_retries=1 || skip "SYN retries cannot be lowered in the namespace"
if command -v nft >/dev/null; then
    nft -f - <<RULES || skip "nft cannot add the drop rule in the namespace"
table inet boardterm_silent {
    chain input {
        type filter hook input priority 0; policy accept;
        iifname "lo" tcp dport $port tcp flags & (syn | ack) == syn drop
    }
}
RULES
elif command -v iptables >/dev/null; then
    iptables -A INPUT -i lo -p tcp --dport "$port" --syn -j DROP \
        || skip "iptables cannot add the drop rule in the namespace"
else
    skip "neither nft (package nftables) nor iptables is installed"
fi

BOARDTERM_SILENT_PORT=$port exec "$binary"
