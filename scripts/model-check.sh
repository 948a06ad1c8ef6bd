#!/usr/bin/env bash
# Checks the handler's start, teardown and unload protocol exhaustively with
# spin, in both of the model's configurations (two handlers in each other's
# graph; one handler in a graph of its own count, in a process that may end).
# The protocol as built must show no error, and each earlier or weakened
# protocol must show the fault it had, so that the model is seen to be able
# to find it. A fault is named by what spin found: an assertion by its
# expression, a deadlock (an invalid end state) by the lines where the stuck
# threads wait, whose comments in the model say what they wait for. So a
# variant passes only if it breaks the model where it should:
#   - a destructor waiting for a worker whose start needs the loader lock;
#   - a destructor, or the gate's close, waiting for a worker that
#     ExitProcess killed;
#   - two outers that keep each other alive through their sinks;
#   - a reference taken on a graph whose count is 0, outside the scan;
#   - a handler that neither side of the hand-over frees;
#   - a wait for the worker thread's end under the loader lock;
#   - two workers each waiting for the other;
#   - a worker calling a freed outer without the gate;
#   - a reference taken through the borrowed pointer on an outer whose count
#     is 0;
#   - a sink's release before the worker's event under the loader lock;
#   - a worker waiting for itself.
# spin's exit code says nothing about what it found: its report is read
# instead. Exits non-zero if the protocol fails or a variant does not fail
# the way it should.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
model="$root/src/handler/TeardownProtocol.pml"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# check NAME SPIN-OPTIONS...: prints spin's verdict, and leaves its report in
# $work/NAME.out and what it found in $work/NAME.found: the violated
# assertion, or each stuck thread as "Process: the line where it waits".
check() {
  local name="$1"
  shift
  mkdir -p "$work/$name"
  (
    cd "$work/$name" || exit 1
    cp "$model" model.pml
    spin "$@" -a model.pml >spin.log 2>&1 || { cat spin.log; exit 1; }
    # The generated verifier's own warnings are not the model's. COLLAPSE
    # keeps the search exhaustive in less memory.
    cc -w -O2 -DSAFETY -DCOLLAPSE -o pan pan.c || exit 1
    ./pan >"$work/$name.out" 2>&1
    grep -o 'assertion violated.*' "$work/$name.out" >"$work/$name.found"
    if grep -q 'invalid end state (' "$work/$name.out"; then
      ./pan -r 2>&1 | sed -nE 's/.*\((\w+)\) +model\.pml:([0-9]+) .*\(invalid end state\).*/\1 \2/p' |
        while read -r process line; do
          echo "$process: $(sed -n "${line}p" model.pml | sed 's/^ *//')"
        done >>"$work/$name.found"
    fi
  ) || { echo "model-check: $name: could not build the verifier" >&2; return 1; }
  local verdict
  verdict="$(grep -E 'errors:' "$work/$name.out" | sed 's/^ *//; s/^State-vector [0-9]* byte, //'); $(grep -E 'states, stored' "$work/$name.out" | sed 's/^ *//')"
  local fault
  fault="$(grep -m1 -oE '(assertion violated|invalid end state) .*\(at depth [0-9]+\)' "$work/$name.out")"
  if [ -n "$fault" ]; then
    verdict="$verdict; ${fault%% (*} at depth ${fault##*at depth }"
    verdict="${verdict%)}"
  fi
  echo "$name: $verdict"
}

status=0

# expect_pass NAME SPIN-OPTIONS...
expect_pass() {
  local name="$1"
  shift
  check "$name" "$@" || { status=1; return; }
  if ! grep -q 'errors: 0$' "$work/$name.out"; then
    echo "model-check: $name: the teardown protocol breaks a property:" >&2
    cat "$work/$name.out" "$work/$name.found" >&2
    status=1
  fi
}

# expect_fault NAME WHAT PATTERN SPIN-OPTIONS...: the variant must break the
# model in the way PATTERN (an extended regular expression) finds in what
# spin found.
expect_fault() {
  local name="$1" what="$2" pattern="$3"
  shift 3
  check "$name" "$@" || { status=1; return; }
  if ! grep -qE "$pattern" "$work/$name.found"; then
    echo "model-check: $name: $what was not found; spin found:" >&2
    cat "$work/$name.found" "$work/$name.out" >&2
    status=1
  fi
}

expect_pass protocol
expect_pass protocol-graph-and-exit -DGRAPH_AND_EXIT

expect_fault no-start-record "a destructor waiting for a worker that cannot start" \
  '^Worker: .*needs: the loader lock, for the thread.s start' -DNO_START_RECORD
expect_fault event-only-wait "a destructor waiting for the event of a killed worker" \
  '^Application: .*waits: the worker.s event \*/$' -DGRAPH_AND_EXIT -DEVENT_ONLY_WAIT
expect_fault gate-waits-for-drain-only "a gate waiting for the call of a killed worker" \
  '^Application: .*waits: the calls in flight \*/$' -DGRAPH_AND_EXIT -DGATE_WAITS_FOR_DRAIN_ONLY
expect_fault held-across-polls "two outers keeping each other alive" \
  'assertion violated .*appLetGo' -DHELD_ACROSS_POLLS
expect_fault graph-lookup "a reference taken on a graph whose count is 0" \
  'assertion violated \(\(graph==[0-9]+\)&&\(graphRefs>0\)\)' -DGRAPH_AND_EXIT -DGRAPH_LOOKUP
expect_fault handover-load-store "a handler that neither side of the hand-over frees" \
  'assertion violated .*&&\(handler\[0\]!=' -DHANDOVER_LOAD_STORE
expect_fault previous-wait "the wait for the thread's end under the loader lock" \
  "^Application: .*waits: the thread's end" -DPREVIOUS_WAIT
expect_fault previous-handover "two workers waiting for each other" \
  '^Worker: .*waits: the worker.s event or the thread.s end' -DPREVIOUS_HANDOVER
expect_fault previous-protocol "a deadlock of the protocol before the loader lock and two handlers" \
  "^Application: .*waits: the thread's end" -DPREVIOUS_WAIT -DPREVIOUS_HANDOVER
expect_fault no-gate "a call on a freed outer" 'assertion violated \(outer\[h\]!=' -DNO_GATE
expect_fault borrowed-lookup "a reference taken on an outer whose count is 0" \
  'assertion violated \(\(outer\[h\]==[0-9]+\)&&\(outerRefs\[h\]>0\)\)' -DBORROWED_LOOKUP
expect_fault sinks-before-event "a sink's release waiting for the loader lock" \
  "^Worker: .*needs: the loader lock, for a renderer's thread" -DSINKS_BEFORE_EVENT
expect_fault old-protocol "the self-wait deadlock" "^Worker: .*waits: the thread's end" -DOLD_PROTOCOL

echo "model-check: $((SECONDS - started)) s"
[ $status = 0 ] && echo "model-check: ok"
exit $status
