#!/usr/bin/env bash
# Runs the streaming examples over the corpus and over inputs around the 16384-byte pieces: each
# must write the very bytes of `qor --no-header` (at several levels and modes), restore its input,
# and fail on a stream cut short.
#   check_examples.sh QOR CORPUS_DIR EXAMPLE...
# An EXAMPLE is a command line (split at blanks), run with the arguments -c LEVEL MODE or -d.
set -euo pipefail
qor=$1
corpus=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

# Sizes around the piece size, cut from an incompressible and a compressible file.
: > "$work/empty"
printf a > "$work/one-byte"
for n in 16383 16384 16385 32768; do
  head -c "$n" "$corpus/fireworks.jpeg" > "$work/jpeg-$n"
  head -c "$n" "$corpus/alice29.txt" > "$work/text-$n"
done
inputs=("$work"/empty "$work"/one-byte "$work"/jpeg-* "$work"/text-* "$corpus"/*)

names=()
for example in "$@"; do
  read -r -a run <<< "$example"
  names+=("$(basename "${run[-1]}")")
done

for input in "${inputs[@]}"; do
  # Every setting on the cut inputs and two corpus files; the default one on the rest.
  settings=("7 2")
  case $input in
    "$work"/* | */alice29.txt | */kppkn.gtb) settings+=("0 0" "255 1" "3 2") ;;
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
