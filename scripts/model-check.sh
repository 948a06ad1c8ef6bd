#!/usr/bin/env bash
# Checks the handler's teardown and unload protocol exhaustively with spin:
# the protocol as built must show no error, and the protocol before it (a
# destruction on the worker waits for the worker) must show its self-wait
# deadlock, so that the model is seen to be able to find one. spin's exit
# code says nothing about what it found: its report is read instead.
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
    cc -O2 -DSAFETY -o pan pan.c || exit 1
    ./pan >"$work/$name.out" 2>&1
  ) || { echo "model-check: $name: could not build the verifier" >&2; return 1; }
  echo "$name: $(grep -E 'errors:' "$work/$name.out" | sed 's/^ *//'); $(grep -E 'states, stored' "$work/$name.out" | sed 's/^ *//')"
}

status=0
check protocol || status=1
if [ $status = 0 ] && ! grep -q 'errors: 0$' "$work/protocol.out"; then
  echo "model-check: the teardown protocol breaks a property:" >&2
  cat "$work/protocol.out" >&2
  status=1
fi

check old-protocol -DOLD_PROTOCOL || status=1
if [ -f "$work/old-protocol.out" ] && ! grep -q 'invalid end state' "$work/old-protocol.out"; then
  echo "model-check: the old protocol's self-wait deadlock was not found" >&2
  cat "$work/old-protocol.out" >&2
  status=1
fi

[ $status = 0 ] && echo "model-check: ok"
exit $status
