#!/usr/bin/env bash
# Checks the handler's teardown and unload protocol exhaustively with spin:
# the protocol as built must show no error, and each earlier or weakened
# protocol must show the fault it had, so that the model is seen to be able
# to find it: a wait for the worker thread's end under the loader lock, two
# workers each waiting for the other, a worker calling a freed outer without
# the gate, a reference taken through the gate on an outer whose count is 0,
# a sink's release before the worker's event under the loader lock, and a
# worker waiting for itself. spin's exit code says nothing
# about what it found: its report is read instead.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
model="$root/src/handler/TeardownProtocol.pml"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# check NAME SPIN-OPTIONS...: prints spin's verdict and leaves it in $work/NAME.out
check() {
  local name="$1"
  shift
  mkdir -p "$work/$name"
  (
    cd "$work/$name" || exit 1
    cp "$model" model.pml
    spin "$@" -a model.pml >spin.log 2>&1 || { cat spin.log; exit 1; }
    # The generated verifier's own warnings are not the model's.
    cc -w -O2 -DSAFETY -o pan pan.c || exit 1
    ./pan >"$work/$name.out" 2>&1
  ) || { echo "model-check: $name: could not build the verifier" >&2; return 1; }
  echo "$name: $(grep -E 'errors:' "$work/$name.out" | sed 's/^ *//; s/^State-vector [0-9]* byte, //'); $(grep -E 'states, stored' "$work/$name.out" | sed 's/^ *//')"
}

status=0
check protocol || status=1
if [ $status = 0 ] && ! grep -q 'errors: 0$' "$work/protocol.out"; then
  echo "model-check: the teardown protocol breaks a property:" >&2
  cat "$work/protocol.out" >&2
  status=1
fi

# expect_fault NAME WHAT PATTERN SPIN-OPTIONS...: the variant must break the
# model in the way PATTERN finds in spin's report.
expect_fault() {
  local name="$1" what="$2" pattern="$3"
  shift 3
  check "$name" "$@" || { status=1; return; }
  if ! grep -q "$pattern" "$work/$name.out"; then
    echo "model-check: $name: $what was not found" >&2
    cat "$work/$name.out" >&2
    status=1
  fi
}

expect_fault previous-wait "the wait for the thread's end under the loader lock" 'invalid end state' -DPREVIOUS_WAIT
expect_fault previous-handover "two workers waiting for each other" 'invalid end state' -DPREVIOUS_HANDOVER
expect_fault previous-protocol "a deadlock of the protocol before the loader lock and two handlers" \
  'invalid end state' -DPREVIOUS_WAIT -DPREVIOUS_HANDOVER
expect_fault no-gate "a call on a freed outer" 'assertion violated' -DNO_GATE
expect_fault borrowed-lookup "a reference taken on an outer whose count is 0" 'assertion violated' -DBORROWED_LOOKUP
expect_fault sinks-before-event "a sink's release waiting for the loader lock" 'invalid end state' -DSINKS_BEFORE_EVENT
expect_fault old-protocol "the self-wait deadlock" 'invalid end state' -DOLD_PROTOCOL

[ $status = 0 ] && echo "model-check: ok"
exit $status
