#!/usr/bin/env bash
# Renders each built manual page with man and checks that it renders without a warning, that it
# has the usual sections, and that qor's page names every option that qor --help lists.
set -euo pipefail
qor=$1
man_dir=$2
pages=("$man_dir"/*.1)
[ -e "${pages[0]}" ] || { echo "no manual pages in $man_dir"; exit 1; }

for page in "${pages[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  text=$(MANWIDTH=80 man -l "$page" | col -b)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || { echo "$page: no $section section"; exit 1; }
  done
done

text=$(MANWIDTH=80 man -l "$man_dir/qor.1" | col -b)
grep -q '^ *qor - ' <<<"$text" || { echo "qor.1: NAME is not qor's"; exit 1; }
options=$("$qor" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "qor --help lists no options"; exit 1; }
for option in $options; do
  grep -q -- "$option" <<<"$text" || { echo "qor.1 lacks $option"; exit 1; }
done
# The presets' table, which the page takes from the help text.
for row in 'level[[:space:]]*0, mode 0' '-7[[:space:]]*level[[:space:]]*7, mode 2.*(default)' 'level 255, mode 2'; do
  grep -q -- "$row" <<<"$text" || { echo "qor.1 lacks the preset row $row"; exit 1; }
done
echo "manual pages render: ${pages[*]##*/}"
