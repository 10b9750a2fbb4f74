#!/usr/bin/env bash
# The file example against the qor tool: it writes what `qor -c` writes, `qor -d` restores it,
# it restores qor's files (stream and block bodies, appended files), and it refuses a damaged one.
# The inputs are generated ones, and two corpus files where there is a corpus.
#   check_file_example.sh QOR GENERATED_DIR CORPUS_DIR EXAMPLE
set -euo pipefail
qor=$1
generated=$2
corpus=$3
example=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

: > "$work/empty"
head -c 16384 "$generated/text-152089" > "$work/text-16384"
inputs=("$work/empty" "$work/text-16384" "$generated/text-152089" "$generated/records-20480")
if [ -d "$corpus" ]; then
  for name in alice29.txt fireworks.jpeg; do
    [ -f "$corpus/$name" ] && inputs+=("$corpus/$name")
  done
fi
inputs+=("$generated/noise-40000")
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  for setting in "7 2" "0 0" "255 1"; do
    read -r level mode <<< "$setting"
    "$qor" -c -L "$level" -m "$mode" "$input" > "$work/expected.qor"
    "$example" -c "$level" "$mode" < "$input" > "$work/file.qor" || fail "-c $setting failed on $name"
    cmp -s "$work/expected.qor" "$work/file.qor" || fail "-c $setting differs from qor -c on $name"
    "$qor" -d -c "$work/file.qor" > "$work/restored" || fail "qor -d refused the file of $name"
    cmp -s "$input" "$work/restored" || fail "qor -d did not restore $name"
  done
  "$qor" -c --block "$input" > "$work/block.qor"
  "$example" -d < "$work/block.qor" > "$work/restored" || fail "-d failed on qor --block's $name"
  cmp -s "$input" "$work/restored" || fail "-d did not restore qor --block's $name"
done

cat "$work/block.qor" "$work/expected.qor" > "$work/both.qor"
"$example" -d < "$work/both.qor" > "$work/restored" || fail "-d failed on appended files"
cat "${inputs[-1]}" "${inputs[-1]}" | cmp -s - "$work/restored" || fail "-d did not append"

size=$(stat -c %s "$work/expected.qor")
head -c $((size - 3)) "$work/expected.qor" > "$work/cut.qor"
if "$example" -d < "$work/cut.qor" > /dev/null 2> "$work/message"; then
  fail "-d accepted a file cut short"
fi
grep -q "Unexpected end of compressed data." "$work/message" || fail "-d: $(cat "$work/message")"
echo "qor_file_example: ${#inputs[@]} inputs as qor writes and reads them"
