#!/usr/bin/env bash
# The worked examples of doc/format.md are what qor writes: each file shown there in hex is
# compressed again here and must come out byte for byte the same, and none goes unchecked.
set -euo pipefail
qor=$1
format=$2

# Every hex dump of a whole file in the page, blanks collapsed.
shown=$(grep -o '6B 57 69 50 [0-9A-F][0-9A-F] [0-9A-F ]*' "$format" | tr -s ' ' | sed 's/ *$//' | sort -u)

checked=0
check() {
  local input=$1
  shift
  local written
  written=$(printf '%s' "$input" | "$qor" -c "$@" | od -An -tx1 -v | tr 'a-f' 'A-F' | tr -s ' \n' ' ' |
    sed 's/^ //; s/ $//')
  grep -qxF "$written" <<<"$shown" || { echo "qor -c $* of \"$input\" gives $written, not shown"; exit 1; }
  checked=$((checked + 1))
}
check 'hello, hello, hello!'
check 'abcabcabc' --block --no-check
check 'abcabcabc' --block=4 --no-check
check '' --no-check
check '' --block --no-check
check ''

[ "$checked" -eq "$(wc -l <<<"$shown")" ] || { echo "the page shows files not checked here:"; echo "$shown"; exit 1; }
echo "format.md's $checked examples are qor's output"
