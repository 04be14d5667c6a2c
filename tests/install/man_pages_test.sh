#!/usr/bin/env bash
# The manual pages render without a warning and name every switch and environment variable.
# Usage: man_pages_test.sh GROFF MAN_DIR
set -euo pipefail
groff=$1
man=$2
src=$(cd "$man/.." && pwd)/src
fail=0
for page in "$man/braxmoor.1" "$man/braxstate.1"; do
  warnings=$("$groff" -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: groff warns:"; echo "$warnings"; fail=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^\.SH \"\?$section\"\?$" "$page" || { echo "$page: no section $section"; fail=1; }
  done
done
# Every switch the command line knows and every variable the program reads.
switches=$(grep -o '"/[A-Z][A-Z]*"' "$src/control/command_line.cpp" | tr -d '"' | sort -u)
variables=$(grep -rhoE '"BRAXMOOR_[A-Z_]*' "$src" | tr -d '"' | sed 's/_$/_X/' | sort -u)
[ -n "$switches" ] && [ -n "$variables" ] || { echo "no switches or variables found in $src"; exit 1; }
for word in $switches $variables COMSPEC; do
  grep -q -- "$word" "$man/braxmoor.1" || { echo "braxmoor.1 does not name $word"; fail=1; }
done
grep -qF -- '\-\-bridge' "$man/braxmoor.1" || { echo "braxmoor.1 does not name --bridge"; fail=1; }
for word in init write dump archiver --board --any-version --dos; do
  grep -q -- "${word//-/\\\\-}" "$man/braxstate.1" || { echo "braxstate.1 does not name $word"; fail=1; }
done
exit $fail
