#!/usr/bin/env bash
# wine-run.sh's evidence and its one retry, over a stand-in for wine that
# plays a script of outcomes, one per start:
#   pass          every test passed, exit 0
#   pass-crash    every test passed, then died by SIGSEGV (Wine on its way out)
#   early-crash   died by SIGSEGV in the middle of a test
#   fail          a failed assertion, exit 1
#   pass-spawn    every test passed, exit 0, leaving a process behind that
#                 holds its standard error (as a prefix's services do)
set -uo pipefail
unset MVB_WINE_DEBUG MVB_WINE_DEBUG_SHOW MVB_WINE_RETRY_LEDGER
wine_run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine-run.sh"
work="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/prefix"
touch "$work/prefix/.mvb-ready"
cat >"$work/bin/wine" <<'FAKE'
#!/usr/bin/env bash
n=$(($(cat "$FAKE_STARTS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$FAKE_STARTS"
[ -n "${FAKE_PERSONALITY:-}" ] && cat /proc/self/personality >"$FAKE_PERSONALITY"
[ -n "${FAKE_ORDER:-}" ] && echo "program" >>"$FAKE_ORDER"
read -r -a plan <<<"$FAKE_PLAN"
outcome="${plan[$((n - 1))]:-pass}"
echo "[==========] Running 2 tests from 1 test suite."
echo "[ RUN      ] Suite.First"
case "$outcome" in
  early-crash) kill -SEGV $$ ;;
  fail) echo "[  FAILED  ] Suite.First"; echo "[  FAILED  ] 1 test, listed below:"; exit 1 ;;
  pass-spawn) (exec sleep 30) & echo $! >"$FAKE_STARTS.holder" ;;
esac
echo "[       OK ] Suite.First (0 ms)"
echo "[==========] 2 tests from 1 test suite ran. (1 ms total)"
echo "[  PASSED  ] 2 tests."
echo "0024:trace:thread:RtlProcessFlsData teb_fls_data 00912CD8, flags 0x1." >&2
[ "$outcome" = pass-crash ] && kill -SEGV $$
exit 0
FAKE
# The server that wine-run.sh brings up before each start; found running
# (status 2) after the first.
cat >"$work/bin/wineserver" <<'FAKE'
#!/usr/bin/env bash
[ -n "${FAKE_ORDER:-}" ] && echo "wineserver $*" >>"$FAKE_ORDER"
exit 2
FAKE
chmod +x "$work/bin/wine" "$work/bin/wineserver"

failures=0
# case NAME PLAN LEDGER(yes|no) EXPECTED-STATUS EXPECTED-STARTS EXPECTED-RETRIES EXPECTED-CRASH-RECORDS
check() {
  local name="$1" plan="$2" ledger="$3" want_status="$4" want_starts="$5" want_retries="$6" want_records="$7"
  local dir="$work/$name" status starts retries records
  mkdir -p "$dir"
  (
    cd "$dir" || exit 99
    [ -n "${debug:-}" ] && export MVB_WINE_DEBUG="$debug"
    [ -n "${personality:-}" ] && export FAKE_PERSONALITY="$personality"
    [ -n "${order:-}" ] && export FAKE_ORDER="$order"
    [ -n "${nocore:-}" ] && ulimit -H -c 0
    export PATH="$work/bin:$PATH" MVB_WINEPREFIX="$work/prefix" MVB_WINE_EVIDENCE="$dir/evidence"
    export FAKE_PLAN="$plan" FAKE_STARTS="$dir/starts"
    [ "$ledger" = yes ] && export MVB_WINE_RETRY_LEDGER="$dir/ledger"
    bash "$wine_run" "$work/bin/some_tests.exe" >"$dir/output" 2>&1
  )
  status=$?
  starts="$(cat "$dir/starts")"
  retries="$(cat "$dir/ledger" 2>/dev/null | wc -l)"
  records="$(find "$dir/evidence" -name '*.crash' 2>/dev/null | wc -l)"
  if [ "$status/$starts/$retries/$records" != "$want_status/$want_starts/$want_retries/$want_records" ]; then
    echo "FAILED $name: status/starts/retries/crash records $status/$starts/$retries/$records," \
      "expected $want_status/$want_starts/$want_retries/$want_records"
    sed 's/^/  | /' "$dir/output"
    failures=$((failures + 1))
  else
    echo "ok     $name"
  fi
}

#     name                        plan                    ledger status starts retries records
check passes                      "pass"                  yes    0      1      0       0
check crash-after-pass-retried    "pass-crash pass"       yes    0      2      1       1
check second-crash-not-retried    "pass-crash pass-crash" yes    139    2      1       2
check crash-before-end-kept       "early-crash pass"      yes    139    1      0       1
check failed-assertion-kept       "fail pass"             yes    1      1      0       0
check no-ledger-no-retry          "pass-crash pass"       no     139    1      0       1

# A process left behind with the program's standard error, as the services
# and desktop that the first program of a prefix's session starts: the run
# ends with the program, not with them.
check leaves-a-holder "pass-spawn" yes 0 1 0 0
holder="$(cat "$work/leaves-a-holder/starts.holder")"
# Still running, not a zombie that no init has reaped yet.
if [[ "$(ps -o stat= -p "$holder")" != [RS]* ]]; then
  echo "FAILED the run waited for a process the program left behind"
  failures=$((failures + 1))
fi
kill "$holder" 2>/dev/null

# Debug channels asked for go to the evidence, not into the program's output.
debug=+thread check traced-crash "pass-crash" no 139 1 0 1
if grep -q '^0024:trace:' "$work/traced-crash/output" ||
  ! grep -q ':trace:thread:' "$(find "$work/traced-crash/evidence" -name '*.log' | head -n 1)"; then
  echo "FAILED Wine's trace lines are not kept apart from the program's output"
  failures=$((failures + 1))
fi

# Wine starts with its address space laid out without randomisation, so that
# its loader's heap never lands where Wine maps the shared user data (see
# scripts/wine-prefix.sh); where the kernel allows that at all.
if setarch -R true 2>/dev/null; then
  personality="$work/personality" check unrandomised "pass" no 0 1 0 0
  if (((16#$(cat "$work/personality" 2>/dev/null || echo 0) & 16#0040000) == 0)); then
    echo "FAILED Wine was started with its address space randomised"
    failures=$((failures + 1))
  fi
fi

# Each start, the retry's too, comes after a server that outlives its last
# program by 3 s was brought up: with Debian's -p0 a program that follows
# another could meet the server shutting down.
order="$work/order" check server-first "pass-crash pass" yes 0 2 1 1
if [ "$(tr '\n' ' ' <"$work/order")" != "wineserver -p3 program wineserver -p3 program " ]; then
  echo "FAILED a start did not follow a lingering server: $(tr '\n' ' ' <"$work/order")"
  failures=$((failures + 1))
fi

# The record says what the output showed, and the full output is kept.
record="$(find "$work/crash-after-pass-retried/evidence" -name '*.crash' | head -n 1)"
if ! grep -q 'finished, every test passed' "$record" || ! grep -q 'signal:   11 (SEGV)' "$record"; then
  echo "FAILED the crash record of a run that passed does not say so:"; sed 's/^/  | /' "$record"
  failures=$((failures + 1))
fi
record="$(find "$work/crash-before-end-kept/evidence" -name '*.crash' | head -n 1)"
if ! grep -q 'did not finish' "$record" || ! grep -q 'Suite.First' "${record%.crash}.log"; then
  echo "FAILED the evidence of an early crash lacks its verdict or its output"
  failures=$((failures + 1))
fi
# A crash record never leaves the backtrace out silently: it has one, or says
# why not; here with no core file allowed at all.
nocore=1 check crash-without-core "early-crash" no 139 1 0 1
for record in $(find "$work" -name '*.crash'); do
  if ! grep -qE '^== backtrace \(gdb\) ==$|^backtrace: ' "$record"; then
    echo "FAILED a crash record neither has a backtrace nor says why not:"; sed 's/^/  | /' "$record"
    failures=$((failures + 1))
  fi
done
if ! grep -q '^backtrace: none, no core file was written' "$(find "$work/crash-without-core/evidence" -name '*.crash')"; then
  echo "FAILED the crash record of a run without a core file does not say so"
  failures=$((failures + 1))
fi
if find "$work/passes/evidence" -name '*.log' 2>/dev/null | grep -q .; then
  echo "FAILED a run that passed left its output behind"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all cases passed"
exit $((failures > 0))
