#!/usr/bin/env bash
# The README's commands run as pasted: every shell block of its sections "Try it", "Record,
# script and plot" and "A lab of boards", read from README.md itself, each section in one shell
# session, as a terminal into which a reader pastes its blocks one after the other. Run inside the
# loopback-only namespace, like every test.
#   readme.sh SOURCE_DIR BUILD_DIR
# Exits 77 (counted as skipped), saying why, when a tool it needs is missing.
#
# The conventions, for whoever adds a block to these sections:
# - A block fenced ```sh runs. The ```text blocks after it, up to the next sh block of the
#   section, are what it prints. Other fences (```csv, a bare ```) are shown, never run. A block
#   that cannot run here (it needs systemd, or a second machine) is fenced ```shell, says so in
#   the README's prose, and what it does is tested elsewhere.
# - A section runs in a folder of its own that looks like the top of the tree: build/ holds the
#   built programs (as stand-ins that run the real ones, see below), every other top-level entry
#   links to the source's, and what the blocks write (run.csv, a configuration file) stays there.
#   The blocks of a section share the shell: a variable set in one (PATH) holds in the next, and
#   what one starts in the background (`&`) runs on until the section ends.
# - A documentation address, 192.0.2.N with or without :PORT, becomes 127.0.0.1:PORT of a
#   boardsim of the test's own, one for each address a section names.
# - A fixed port in a block lies below 32768, outside the range that the system hands out for
#   port 0, so that no other test's listener can hold it: boards 4001 to 4099 and 5020, brokers
#   18830 to 18839. A broker's port is always given (mosquitto*'s -p, the bridge's
#   --broker HOST:PORT), and never MQTT's own 1883, where a reader's machine may run a broker of
#   its own already: the test refuses both.
# - A program that runs until stopped (see until_stopped below: boardsim, boardctl watch,
#   record and bridge, mosquitto, mosquitto_sub) gets SIGINT, as from Ctrl+C, after
#   $FOREGROUND_LIMIT seconds in the foreground, and must then end with 0; started in the
#   background it runs until its section ends, when the test ends every process the section
#   started. Any other program must end by itself within $END_LIMIT seconds.
# - A block fails when one of its commands fails: the section runs under set -e and pipefail,
#   and every program of the project and the broker's runs through a stand-in that reports a
#   failure of its own (also in the background, also inside an && list). It also fails when a
#   line of its text blocks matches no line of its output.
# - Text lines compare loosely: a number stands for any number (but the digits that end a word
#   of two or more letters, as in bench3, for themselves) and a run of blanks for any; a line
#   ending in "..." stands for any line that starts so, and a line "..." alone for lines left
#   out. Each line must match some line of the block's output, in any order (boards
#   report in no fixed order, and a background program's output lands among the others').
# - ./run.sh runs as it is, copied into the section's folder, beside stand-ins of its install
#   step (scripts/install-deps.sh) and its build step (cmake: in these sections cmake is a
#   stand-in that records its arguments), which the test run has done already: building the tree
#   a second time inside the suite would cost minutes of every core, and configuring the build
#   that the other tests run from, under them, would change it. The recorded build step must name
#   boardterm, boardsim and boardctl; the demo itself runs for real, with no display, so under
#   Xvfb, and the screenshot that it saves must show the window with its analog readings.
set -euo pipefail

source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
FOREGROUND_LIMIT=3
END_LIMIT=30
BACKGROUND_LIMIT=120
sections=("Try it" "Record, script and plot" "A lab of boards")

for tool in python3 timeout setsid man mosquitto mosquitto_sub Xvfb import convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
simulators=()
group=
cleanup() {
    [ -z "$group" ] || kill -KILL -- "-$group" 2>/dev/null || true
    for pid in "${simulators[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The blocks, from the README itself: for section S (1, 2, 3) and its Nth sh block,
# $work/S/blockN.sh and, where text blocks follow it, $work/S/blockN.expected.
wanted=$(printf '%s\n' "${sections[@]}")
awk -v dir="$work" -v wanted="$wanted" '
    BEGIN { count = split(wanted, names, "\n"); for (i = 1; i <= count; i++) index_of[names[i]] = i }
    in_block && /^```/ { in_block = 0; next }
    in_block { if (file != "") print >> file; next }
    /^```/ {
        in_block = 1
        language = substr($0, 4)
        file = ""
        if (section && language == "sh") { block++; file = dir "/" section "/block" block ".sh" }
        else if (section && language == "text" && block) file = dir "/" section "/block" block ".expected"
        if (file != "") { system("mkdir -p " dir "/" section); printf "" >> file }
        next
    }
    /^## / { heading = substr($0, 4); section = (heading in index_of) ? index_of[heading] : 0; block = 0 }
' "$source/README.md"
for number in "${!sections[@]}"; do
    section=$((number + 1))
    [ -f "$work/$section/block1.sh" ] \
        || fail "the README has no section \"${sections[number]}\" with a shell block"
done
((failures == 0)) || exit 1

# The stand-ins. run-limited runs one program of the project or the broker with the section's
# time limits and reports its failure; bin/ goes first on a section's PATH.
mkdir -p "$work/bin" "$work/tools"
limited=$work/tools/run-limited
cat >"$limited" <<'EOF'
#!/usr/bin/env bash
# run-limited NAME PROGRAM ARGUMENT...
name=$1
program=$2
shift 2
until_stopped() {
    case $name in
        boardsim) [[ " $* " != *" --once "* ]] ;;
        boardctl) [[ ${1:-} == watch || ${1:-} == record ||
                     ( ${1:-} == bridge && " $* " != *" --undiscover "* ) ]] ;;
        boardterm | mosquitto) true ;;
        mosquitto_sub) [[ " $* " != *" -C "* ]] ;;
        *) false ;;
    esac
}
# The broker's port, from -p PORT or --broker HOST:PORT; 1883 where none is given.
broker_port() {
    local port=1883
    while (($#)); do
        case $1 in
            -p) port=${2:-} ;;
            --broker) [[ ${2:-} != *:* ]] || port=${2##*:} ;;
        esac
        shift
    done
    echo "$port"
}
case $name in
    mosquitto*) uses_broker=yes ;;
    boardctl) [[ ${1:-} != bridge ]] && uses_broker=no || uses_broker=yes ;;
    *) uses_broker=no ;;
esac
if [ "$uses_broker" = yes ] && [ "$(broker_port "$@")" = 1883 ]; then
    echo "block $README_BLOCK: uses MQTT's own port 1883, where the system's or the lab's broker" \
        "may listen already; give the example's broker a port of its own: $name $*" \
        >>"$README_FAILURES"
    exit 1
fi
# A command started with & in a shell without job control reads /dev/null.
if until_stopped "$@"; then
    limit=$README_FOREGROUND_LIMIT
    [ ! /proc/self/fd/0 -ef /dev/null ] || limit=$README_BACKGROUND_LIMIT
    options=(--preserve-status)
else
    limit=$README_END_LIMIT
    options=()
fi
status=0
case $name in
    boardsim | boardctl | boardterm) export LD_PRELOAD=${BOARDTERM_NETGUARD:-} ;;
esac
timeout --foreground -k 5 -s INT "${options[@]}" "$limit" "$program" "$@" || status=$?
# mosquitto's clients end at SIGINT from inside the signal handler, where a flood of messages
# sometimes holds them for good: killed after it, they stopped as asked. Ours must end by
# themselves.
if ((status == 137)) && [ "$limit" = "$README_FOREGROUND_LIMIT" ] && [[ $name == mosquitto* ]]; then
    status=0
fi
if ((status == 124)) && ((${#options[@]} == 0)); then
    echo "block $README_BLOCK: did not end within $limit s: $name $*" >>"$README_FAILURES"
elif ((status != 0)); then
    echo "block $README_BLOCK: exit status $status: $name $*" >>"$README_FAILURES"
fi
exit "$status"
EOF
for program in mosquitto mosquitto_sub mosquitto_pub; do
    printf '#!/bin/sh\nexec "%s" %s "%s" "$@"\n' "$limited" "$program" \
        "$(command -v "$program")" >"$work/bin/$program"
done
# The window runs only with a settings file of its own that names 127.0.0.1.
cat >"$work/tools/boardterm" <<EOF
#!/bin/sh
grep -qs '^Server=127\.0\.0\.1' "\${XDG_DATA_HOME:-/nonexistent}/ICS/boardterm.ini" || {
    echo "block \$README_BLOCK: boardterm started without settings of its own naming 127.0.0.1" \
        >>"\$README_FAILURES"
    exit 1
}
exec "$limited" boardterm "$build/app/boardterm" "\$@"
EOF
# run.sh's install and build steps, done by the test run already: recorded, not run again.
printf '#!/bin/sh\necho "cmake $*" >>"$README_RUN_LOG"\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "install-deps.sh $*" >>"$README_RUN_LOG"\n' >"$work/tools/install-deps.sh"
chmod +x "$work/bin/"* "$work/tools/"*

# make_tree FOLDER: the top of the tree as a section sees it.
make_tree() {
    local tree=$1 entry
    mkdir -p "$tree/build/app" "$tree/build/sim" "$tree/build/ctl" "$tree/scripts"
    for entry in "$source"/* "$source"/.[!.]*; do
        [ -e "$entry" ] || continue
        case ${entry##*/} in
            build* | run.sh | scripts | .git) ;;
            *) ln -s "$entry" "$tree/${entry##*/}" ;;
        esac
    done
    for entry in "$source"/scripts/*; do
        ln -s "$entry" "$tree/scripts/${entry##*/}"
    done
    ln -sf "$work/tools/install-deps.sh" "$tree/scripts/install-deps.sh"
    cp "$source/run.sh" "$tree/run.sh"
    ln -s "$work/tools/boardterm" "$tree/build/app/boardterm"
    printf '#!/bin/sh\nexec "%s" boardsim "%s" "$@"\n' "$limited" "$build/sim/boardsim" \
        >"$tree/build/sim/boardsim"
    printf '#!/bin/sh\nexec "%s" boardctl "%s" "$@"\n' "$limited" "$build/ctl/boardctl" \
        >"$tree/build/ctl/boardctl"
    chmod +x "$tree/build/sim/boardsim" "$tree/build/ctl/boardctl"
}

# start_board: a boardsim of the test's own on a free port, in board_port.
start_board() {
    local log
    log=$(mktemp "$work/board.XXXXXX")
    LD_PRELOAD=${BOARDTERM_NETGUARD:-} "$build/sim/boardsim" --port 0 --quiet >"$log" 2>&1 &
    simulators+=($!)
    for _ in $(seq 100); do
        board_port=$(sed -n 's/^boardsim listening on 127\.0\.0\.1 port \([0-9]*\)$/\1/p' "$log")
        [ -z "$board_port" ] || return 0
        sleep 0.1
    done
    echo "boardsim did not start: $(cat "$log")" >&2
    return 1
}

# The loose comparison of a block's expected lines with its output; prints the lines that match
# no output line.
unmatched() {
    python3 - "$1" "$2" <<'EOF'
import re, sys
expected = open(sys.argv[1], encoding="utf-8").read().splitlines()
output = open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()
def pattern(line):
    line = line.rstrip()
    prefix = line.endswith("...")
    if prefix:
        line = line[:-3]
    # A number stands for any number; the digits of a name (bench3) stand for themselves.
    parts = re.split(r"((?<![A-Za-z]{2})(?<!\d)\d+|\s+)", line)
    regex = "".join(r"\d+" if part.isdigit() else r"\s+" if part.isspace() else re.escape(part)
                    for part in parts)
    return re.compile(regex + (".*" if prefix else r"\s*"))
for line in expected:
    if line.strip() in ("", "..."):
        continue
    wanted = pattern(line)
    if not any(wanted.fullmatch(each) for each in output):
        print(line)
EOF
}

for number in "${!sections[@]}"; do
    section=$((number + 1))
    name=${sections[number]}
    folder=$work/$section
    tree=$folder/tree
    make_tree "$tree"
    : >"$folder/failures"
    : >"$folder/run.log"
    : >"$folder/done"

    # The section's script: its blocks in order, each with its output in a file of its own.
    script=$folder/section.sh
    {
        echo 'set -e -o pipefail'
        echo "cd '$tree'"
    } >"$script"
    count=0
    for block in "$folder"/block*.sh; do
        count=$((count + 1))
    done
    for ((index = 1; index <= count; index++)); do
        text=$(cat "$folder/block$index.sh")
        # Each documentation address, a boardsim of its own.
        for address in $({ grep -oE '192\.0\.2\.[0-9]+' <<<"$text" || true; } | sort -u); do
            start_board
            text=$(sed -E "s/${address//./\\.}(:[0-9]+)?([^0-9]|\$)/127.0.0.1:$board_port\\2/g" \
                <<<"$text")
        done
        {
            echo "export README_BLOCK=$index"
            echo "{"
            printf '%s\n' "$text"
            echo "} >'$folder/block$index.out' 2>'$folder/block$index.err'"
            echo "echo $index >>'$folder/done'"
        } >>"$script"
    done

    echo "section \"$name\": $count blocks"
    : >"$folder/empty"
    status=0
    (
        cd "$tree"
        unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
        export PATH=$work/bin:$PATH README_FAILURES=$folder/failures README_RUN_LOG=$folder/run.log
        export README_FOREGROUND_LIMIT=$FOREGROUND_LIMIT README_END_LIMIT=$END_LIMIT
        export README_BACKGROUND_LIMIT=$BACKGROUND_LIMIT
        exec setsid timeout -k 5 120 bash "$script" <"$folder/empty"
    ) &
    group=$!
    wait "$group" || status=$?
    # What the section left running in the background ends with it, after the failures it met
    # are taken: a program ended here is no failure of the README's.
    cp "$folder/failures" "$folder/failures.taken"
    kill -TERM -- "-$group" 2>/dev/null || true
    sleep 0.5
    kill -KILL -- "-$group" 2>/dev/null || true
    group=

    done_blocks=$(wc -l <"$folder/done")
    if ((status != 0)); then
        failed=$((done_blocks + 1))
        fail "\"$name\", block $failed ended with status $status:
$(cat "$folder/block$failed.sh")
its output: $(tail -n 20 "$folder/block$failed.out" 2>/dev/null)
its errors: $(tail -n 20 "$folder/block$failed.err" 2>/dev/null)"
    fi
    while IFS= read -r line; do
        fail "\"$name\", $line"
    done <"$folder/failures.taken"
    for ((index = 1; index <= done_blocks; index++)); do
        [ -f "$folder/block$index.expected" ] || continue
        missing=$(unmatched "$folder/block$index.expected" "$folder/block$index.out")
        if [ -n "$missing" ]; then
            fail "\"$name\", block $index: its output has no line like:
$missing
the block:
$(cat "$folder/block$index.sh")
its output (the first 30 lines): $(head -n 30 "$folder/block$index.out")
its errors: $(tail -n 20 "$folder/block$index.err")"
        else
            echo "  block $index prints what the README says"
        fi
    done

    # ./run.sh: the build step names every program, and the demo's screenshot shows the window
    # with readings on its analog strip (drawn in fuchsia at 8,323, 548 x 25).
    if grep -qx '\./run\.sh' "$folder"/block*.sh; then
        grep -q '^cmake --build .* --target .*boardctl' "$folder/run.log" \
            && grep -q '^cmake --build .* --target .*boardterm' "$folder/run.log" \
            && grep -q '^cmake --build .* --target .*boardsim' "$folder/run.log" \
            || fail "\"$name\": ./run.sh does not build boardterm, boardsim and boardctl:
$(cat "$folder/run.log")"
        shot=$tree/build/demo/screenshot.png
        if [ -s "$shot" ]; then
            ink=$(convert "$shot" -crop 548x25+8+323 +repage -fuzz 25% -fill black \
                +opaque '#FF00FF' -fill white -opaque '#FF00FF' -format '%[fx:mean]' info:)
            python3 -c "import sys; sys.exit(0 if float('$ink') > 0.01 else 1)" \
                && echo "  ./run.sh's screenshot shows the window with its readings" \
                || fail "\"$name\": ./run.sh's screenshot shows no readings on the analog strip"
        else
            fail "\"$name\": ./run.sh saved no screenshot"
        fi
    fi
done

((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "every block of the README's sections runs as pasted"
