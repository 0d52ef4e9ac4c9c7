#!/usr/bin/env bash
# boardctl's bash completion, driven as bash drives it at a TAB (COMP_LINE, COMP_POINT,
# COMP_WORDS split at blanks and at COMP_WORDBREAKS, COMP_CWORD), in two bashes of their own: one
# with bash-completion loaded, which finds the file under its installed name as it would in
# /usr/share/bash-completion/completions, and one without it, which sources the file by hand.
# Each case's COMPREPLY must be the same in both, and nothing may be said on stderr. Guards the
# completion that printed "_init_completion: command not found" at every TAB without the package.
#   bash_completion.sh COMPLETION_FILE
# Exits 77 (counted as skipped) when bash-completion is not installed.
set -euo pipefail

completion=$1
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "skipped: bash-completion is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The installed layout: a completions folder holding the file as "boardctl".
mkdir -p "$work/user/completions" "$work/files/logs"
cp "$completion" "$work/user/completions/boardctl"
touch "$work/files/run.csv" "$work/files/run.jsonl" "$work/files/notes.txt"

# What each bash runs: the cases, one a line, as "LINE|EXPECTED" (the expected words sorted and
# joined by blanks); a line ends where the cursor stands.
cases='boardctl |--help --version bridge pin plot record send watch
boardctl re|record
boardctl record --f|--force --format
boardctl record 127.0.0.1 --format |csv jsonl
boardctl record 127.0.0.1 -o |logs notes.txt run.csv run.jsonl
boardctl record 127.0.0.1 -o run.j|run.jsonl
boardctl plot |logs run.csv run.jsonl
boardctl plot run.csv -o |logs notes.txt run.csv run.jsonl
boardctl pin 127.0.0.1 |D0 D1 D10 D11 D12 D13 D2 D3 D4 D5 D6 D7 D8 D9 P0 P1 P2 P3 P4 P5 P6 P7
boardctl pin 127.0.0.1:4000 P|P0 P1 P2 P3 P4 P5 P6 P7
boardctl pin --timeout 2 127.0.0.1:4000 D3 t|toggle
boardctl pin 127.0.0.1 D3 o|off on
boardctl bridge --q|--qos
boardctl bridge --qos |0 1
boardctl bridge --boards r|run.csv run.jsonl
boardctl watch --|--help --json --no-reconnect --state
boardctl send 127.0.0.1 "S D 3 1" --t|--timeout
boardctl frobnicate --|'

driver='
# Splits a line as bash does for COMP_WORDS: at blanks, with each run of the other characters of
# COMP_WORDBREAKS a word of its own.
split_line() {
    local line=$1 word= character i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        character=${line:i:1}
        if [[ $character == [[:blank:]] ]]; then
            [ -z "$word" ] || COMP_WORDS+=("$word")
            word=
        elif [[ $character == [:=] ]]; then
            [ -z "$word" ] || COMP_WORDS+=("$word")
            word=
            COMP_WORDS+=("$character")
        else
            word+=$character
        fi
    done
    [ -z "$word" ] || COMP_WORDS+=("$word")
    [[ -n $word ]] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}
while IFS="|" read -r line expected; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    split_line "$line"
    COMPREPLY=()
    _boardctl boardctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | LC_ALL=C sort | tr "\n" " ")
    got=${got% }
    if [ "$got" = "$expected" ]; then
        echo "ok: \"$line\" gives \"$got\""
    else
        echo "FAIL: \"$line\" gives \"$got\", not \"$expected\""
    fi
done <<<"$CASES"
'

failures=0
run() {
    local name=$1 setup=$2
    local output
    output=$(cd "$work/files" && CASES=$cases BASH_COMPLETION_USER_DIR=$work/user \
        env -u BASH_ENV bash --norc --noprofile -c "$setup
$driver" 2>"$work/$name.err") || { echo "FAIL: $name: the bash ended with $?"; failures=$((failures + 1)); }
    echo "$output" | sed "s/^/$name: /"
    failures=$((failures + $(grep -c '^FAIL' <<<"$output" || true)))
    if [ -s "$work/$name.err" ]; then
        echo "FAIL: $name: said on stderr: $(cat "$work/$name.err")"
        failures=$((failures + 1))
    fi
}

# With the package: its framework, which loads the completion on demand by the command's name.
run "with bash-completion" "source $framework
__load_completion boardctl || { echo \"FAIL: bash-completion did not load the completion\"; exit 1; }
complete -p boardctl | grep -q -- \"-F _boardctl\" || { echo \"FAIL: not completed by _boardctl\"; exit 1; }
declare -F _init_completion >/dev/null || { echo \"FAIL: no _init_completion\"; exit 1; }"
# Without it: none of its functions, the file sourced by hand.
run "without bash-completion" "declare -F _init_completion >/dev/null && { echo \"FAIL: _init_completion is there\"; exit 1; }
source $work/user/completions/boardctl"

((failures == 0)) || { echo "$failures failures"; exit 1; }
