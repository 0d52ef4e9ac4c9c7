#!/usr/bin/env bash
# Runs a desktop test binary, or reports a skip (77) where Xvfb, openbox or the X tools the test
# drives the desktop with are not installed.
for tool in Xvfb openbox xdotool xprop xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed, so there is no desktop to test on"
        exit 77
    fi
done
exec "$@"
