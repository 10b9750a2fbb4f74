#!/usr/bin/env bash
# Loads qor's bash completion the way bash-completion does and asks it for completions.
set -euo pipefail
qor=$1
completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/folder"
ln -s "$qor" "$work/bin/qor"
touch "$work/files/a.qor" "$work/files/b.txt"

cd "$work/files"
PATH="$work/bin:$PATH" bash --norc --noprofile -c '
  set -u
  source /usr/share/bash-completion/bash_completion
  source "$1"
  complete -p qor | grep -q -- "-F _qor" || { echo "qor has no completion function"; exit 1; }
  # Completes the words of a command line as bash does at its end.
  completes() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _qor qor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  }
  expect() {
    local want=$1
    shift
    local got
    got=$(completes "$@")
    [ "$got" = "$want" ] || { echo "[$*]: got \"$got\", want \"$want\""; exit 1; }
  }
  expect "--recursive " qor --rec
  expect "--best " qor -k --bes
  expect "0 1 2 " qor -m ""
  expect "0 1 2 4 8 " qor --block --reset-history -T ""
  expect "a.qor b.txt folder " qor ""
  expect "a.qor folder " qor -d ""
  expect "a.qor folder " qor -tv ""
  expect "a.qor b.txt folder " qor -d -o ""
' completion "$completion"
echo "bash completion loads and completes"
