# What the Windows build's caches outside the repository share (Qt's, libmosquitto's): one build
# of a folder at a time, and a stamp that says the build in it is complete. Sourced, not run.

# claim_cache PREFIX NAME: holds PREFIX's lock for the rest of the script (a second run waits for
# the first, then reuses its work) and ends the script with 0 when PREFIX holds a complete build
# already. NAME leads the messages, timed's too. The stamp is $stamp, which the build writes last.
claim_cache() {
    local prefix=$1 name=$2
    cache_name=$name
    stamp=$prefix/.boardterm-complete
    mkdir -p "$(dirname "$prefix")"
    exec 9>"$prefix.lock"
    if ! flock -n 9; then
        echo "$name: another run is building $prefix; waiting for it"
        flock 9
    fi
    if [ -e "$stamp" ]; then
        echo "$name: reusing $prefix"
        exit 0
    fi
}

# timed STEP COMMAND...: runs COMMAND and says how long the build's STEP took.
timed() {
    local step=$1 started=$SECONDS
    shift
    "$@"
    echo "$cache_name: $step took $((SECONDS - started)) s"
}
