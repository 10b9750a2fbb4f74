#!/usr/bin/env bash
# Runs the streaming examples over the generated inputs, the corpus where there is one, and inputs
# around the 16384-byte pieces: each must write the very bytes of `qor --no-header` (at several
# levels and modes), restore its input, and fail on a stream cut short.
#   check_examples.sh QOR GENERATED_DIR CORPUS_DIR EXAMPLE...
# An EXAMPLE is a command line (split at blanks), run with the arguments -c LEVEL MODE or -d.
set -euo pipefail
qor=$1
generated=$2
corpus=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

# Sizes around the piece size, cut from an incompressible and a compressible file.
: > "$work/empty"
printf a > "$work/one-byte"
for n in 16383 16384 16385 32768; do
  head -c "$n" "$generated/noise-40000" > "$work/noise-$n"
  head -c "$n" "$generated/text-152089" > "$work/text-$n"
done
inputs=("$work"/empty "$work"/one-byte "$work"/noise-* "$work"/text-*)
for name in text-20480 table-20480 records-20480 runs-20480 mixture-70000 noise-2047; do
  inputs+=("$generated/$name")
done
if [ -d "$corpus" ]; then
  inputs+=("$corpus"/*)
fi

names=()
for example in "$@"; do
  read -r -a run <<< "$example"
  names+=("$(basename "${run[-1]}")")
done

for input in "${inputs[@]}"; do
  # Every setting on the cut inputs, generated text and records, and two corpus files; the
  # default one on the rest.
  settings=("7 2")
  case $input in
    "$work"/* | */text-20480 | */records-20480 | */alice29.txt | */kppkn.gtb)
      settings+=("0 0" "255 1" "3 2") ;;
  esac
  for setting in "${settings[@]}"; do
    read -r level mode <<< "$setting"
    "$qor" --no-header -c -L "$level" -m "$mode" "$input" > "$work/expected"
    for i in "${!names[@]}"; do
      read -r -a run <<< "${@:i+1:1}"
      "${run[@]}" -c "$level" "$mode" < "$input" > "$work/stream" ||
        fail "${names[i]} -c $level $mode failed on $(basename "$input")"
      cmp -s "$work/expected" "$work/stream" ||
        fail "${names[i]} -c $level $mode differs from qor --no-header on $(basename "$input")"
      "${run[@]}" -d < "$work/stream" > "$work/restored" ||
        fail "${names[i]} -d failed on $(basename "$input")"
      cmp -s "$input" "$work/restored" || fail "${names[i]} -d did not restore $(basename "$input")"
    done
  done
done

# A stream cut before its end marker must be refused.
size=$(stat -c %s "$work/expected")
head -c $((size - 1)) "$work/expected" > "$work/cut"
for i in "${!names[@]}"; do
  read -r -a run <<< "${@:i+1:1}"
  if "${run[@]}" -d < "$work/cut" > /dev/null 2>&1; then
    fail "${names[i]} -d accepted a stream cut short"
  fi
  echo "${names[i]}: ${#inputs[@]} inputs as qor --no-header writes them"
done
