#!/usr/bin/env bash
# finished-and-passed.sh LOG: succeeds when the last line of LOG that the
# program wrote itself is GoogleTest's verdict that every test passed. Lines
# that are not the program's own do not count: Wine's debug channels,
# wine-run.sh's words and its shell's job notices, blank lines, and
# GoogleTest's note of disabled tests. The one rule for a run that passed and
# then died on its way out (wine-run.sh retries such a run once, the soak
# names it).
set -uo pipefail
last="$(tr -d '\r' <"$1" |
  grep -vE '^[0-9a-f]{4,8}:(trace|warn|fixme|err):|^wine-run: |wine-run\.sh: line [0-9]+: |^ +[0-9]+ Done |^[[:space:]]*$' |
  grep -vE '^ *YOU HAVE [0-9]+ DISABLED TESTS?$' | tail -n 1)"
[[ "$last" =~ ^\[\ \ PASSED\ \ \]\ [0-9]+\ tests?\.$ ]]
