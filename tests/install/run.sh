#!/usr/bin/env bash
# Installation tests under Wine, on the release package and in a Wine prefix
# of their own (build/wineprefix-install, made afresh every run):
#   - orvmvb.inf on 64-bit Windows (DefaultInstall.NTamd64, run by the 64-bit
#     rundll32) and on 32-bit Windows (.NTx86, run by the 32-bit rundll32),
#     every value read back in both views and compared with what regsvr32 of
#     the same installed files writes; the handler created through COM by
#     mvbcheck of both architectures; uninstall leaves nothing;
#   - mvbcheck on a correct installation and on each broken one;
#   - x64 mvbcheck on System32 as ARM64 Windows has it: the ARM64X forwarder
#     registered, with both its targets, with one of the wrong machine, with
#     one missing;
#   - regsvr32 /u of one architecture keeps the shared key for the other, in
#     both orders.
# Needs the package (scripts/package.sh, run first unless MVB_PACKAGE_DIR is
# set) and the helpers of both Windows builds. Every Wine step runs under a
# timeout: a CopyFiles whose source is missing waits on a dialog forever.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
source scripts/wine-prefix.sh
mvb_wine_unrandomised "$root/tests/install/run.sh" "$@"
version="$(head -n 1 VERSION | tr -d '[:space:]')"
started="$(date +%s)"

source tests/install/install-helpers.sh
mvb_install_package "install-tests" || exit 1
mvb_install_helpers "install tests" mvb_registry_views mvb_plain_dll || exit 1
views_exe="$root/build/windows-x64/bin/mvb_registry_views.exe"
plain64="$root/build/windows-x64/bin/plain.dll"
plain32="$root/build/windows-x86/bin/plain.dll"

mvb_install_prefix install || exit 1
mvb_install_outputs install-tests
inf="$(winepath -w "$pkg/orvmvb.inf" | tr -d '\r')"
handler_key='HKLM\System\CurrentControlSet\Control\MediaInterfaces\{095016DF-E8C6-401E-907F-76776BB70AAD}'

inf_x64() { w64 rundll32 setupapi.dll,InstallHinfSection "$1" 128 "$inf"; }
inf_x86() { w32 rundll32 setupapi.dll,InstallHinfSection "$1" 128 "$inf"; }
views() { w64 "$views_exe" | tr -d '\r'; }
# mvbcheck ARCH NAME: runs the package's tool, keeps its output in $out/NAME.txt, returns its exit code.
mvbcheck() { run "$1" "$2" "$pkg/$1/mvbcheck.exe"; }
# mvbcheck_fails ARCH NAME LINE: exit code 1 and that line.
mvbcheck_fails() {
  mvbcheck "$1" "$2"
  local status=$?
  [ "$status" = 1 ] || { echo "      exit code $status"; shows "$2"; return 1; }
  has_line "$2" "$3"
}
mvbcheck_passes() {
  mvbcheck "$1" "$2" || { shows "$2"; return 1; }
  has_line "$2" "RESULT: all 12 checks passed"
}
exit_code_is() { # exit_code_is CODE COMMAND...
  local code="$1"
  shift
  "$@"
  [ $? = "$code" ]
}
nothing_left() { [ -z "$(views)" ] && [ ! -e "$sys32/orvmvb.dll" ] && [ ! -e "$wow64/orvmvb.dll" ]; }
copy_files() { cp "$pkg/x64/orvmvb_x64.dll" "$sys32/orvmvb.dll" && cp "$pkg/x86/orvmvb_x86.dll" "$wow64/orvmvb.dll"; }
same_views() { diff "$out/$1" "$out/$2" >"$out/$1-vs-$2.diff" || { sed 's/^/      | /' "$out/$1-vs-$2.diff"; return 1; }; }
view_lines() { grep "^$1 HKCR" "$out/$2"; }

echo "== orvmvb.inf on 64-bit Windows (64-bit rundll32)"
expect "DefaultInstall.NTamd64 ends" inf_x64 DefaultInstall
expect "x64 DLL copied to System32" cmp -s "$pkg/x64/orvmvb_x64.dll" "$sys32/orvmvb.dll"
expect "x86 DLL copied to SysWOW64" cmp -s "$pkg/x86/orvmvb_x86.dll" "$wow64/orvmvb.dll"
views >"$out/inf-x64.txt"
expect "64-bit program creates the handler (mvbcheck x64)" mvbcheck_passes x64 inf-x64-mvbcheck-x64
# Reference: the same installed files registered by regsvr32.
regsvr_x64 && regsvr_x86 && views >"$out/regsvr32-both.txt"
if [ -n "$(view_lines 32 inf-x64.txt)" ]; then
  expect "INF writes what regsvr32 writes, both views" same_views inf-x64.txt regsvr32-both.txt
  expect "32-bit program creates the handler (mvbcheck x86)" mvbcheck_passes x86 inf-x64-mvbcheck-x86
else
  # Wine's setupapi writes FLG_ADDREG_32BITKEY entries to the 64-bit view.
  echo "note  Wine limit: the INF's 32-bit view entries did not reach the 32-bit view (FLG_ADDREG_32BITKEY)"
  grep -v '^32 HKCR' "$out/regsvr32-both.txt" >"$out/regsvr32-without-32bit-class.txt"
  expect "INF writes what regsvr32 writes: 64-bit view and handler key" \
    same_views inf-x64.txt regsvr32-without-32bit-class.txt
fi
regsvr_x64 /u && regsvr_x86 /u
expect "regsvr32 /u of both removes every entry" test -z "$(views)"
inf_x64 DefaultInstall >/dev/null
expect "DefaultUninstall.NTamd64 ends" inf_x64 DefaultUninstall
expect "DefaultUninstall.NTamd64 leaves no file and no entry" nothing_left

echo "== orvmvb.inf on 32-bit Windows (.NTx86, 32-bit rundll32)"
expect "DefaultInstall.NTx86 ends" inf_x86 DefaultInstall
expect "x86 DLL copied to the 32-bit System32" cmp -s "$pkg/x86/orvmvb_x86.dll" "$wow64/orvmvb.dll"
expect "no x64 DLL on 32-bit Windows" test ! -e "$sys32/orvmvb.dll"
views >"$out/inf-x86.txt"
expect "32-bit program creates the handler (mvbcheck x86)" mvbcheck_passes x86 inf-x86-mvbcheck-x86
# Reference: the registration removed and written again by regsvr32 of the
# installed file, named by its System32 path as on 32-bit Windows.
regsvr_x86_as_on_x86() { w32 'C:\windows\syswow64\regsvr32.exe' /s "$@" 'C:\windows\system32\orvmvb.dll'; }
regsvr_x86_as_on_x86 /u
expect "regsvr32 /u removes what the INF wrote" test -z "$(views)"
expect "regsvr32 of the installed file" regsvr_x86_as_on_x86
views >"$out/regsvr32-x86.txt"
expect "INF writes what regsvr32 writes, 32-bit view and handler key" same_views inf-x86.txt regsvr32-x86.txt
regsvr_x86_as_on_x86 /u
expect "DefaultUninstall.NTx86 ends" inf_x86 DefaultUninstall
expect "DefaultUninstall.NTx86 leaves no file and no entry" nothing_left

echo "== mvbcheck"
copy_files && regsvr_x64 && regsvr_x86
expect "x64: correct regsvr32 installation passes" mvbcheck_passes x64 regsvr32-x64
expect "x86: correct regsvr32 installation passes" mvbcheck_passes x86 regsvr32-x86
expect "x64: version resource says $version" has_line regsvr32-x64 "found CompanyName \"Orvantek\", FileVersion \"$version\""
expect "x86: version resource says $version" has_line regsvr32-x86 "found CompanyName \"Orvantek\", FileVersion \"$version\""

w32 reg delete "$handler_key" /f >/dev/null 2>&1
expect "x64: missing handler key" mvbcheck_fails x64 no-handler-x64 "FAIL  interface-handler key: expected"
expect "x86: missing handler key" mvbcheck_fails x86 no-handler-x86 "FAIL  interface-handler key: expected"
regsvr_x64

w32 reg add "$handler_key" /v IID /t REG_BINARY /d 00112233445566778899AABBCCDDEEFF /f >/dev/null 2>&1
expect "x64: wrong IID" mvbcheck_fails x64 wrong-iid-x64 \
  "found REG_BINARY 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"
expect "x64: wrong IID is the failing line" has_line wrong-iid-x64 "FAIL  interface-handler IID:"
regsvr_x64

regsvr_x86 /u
expect "x86: its view unregistered" mvbcheck_fails x86 no-class-x86 "FAIL  32-bit class key: expected"
expect "x86: names its own class missing" has_line no-class-x86 "NOTE  the 32-bit class is not registered"
mvbcheck x64 no-class-x86-seen-by-x64
expect "x64: says 32-bit applications get no handler" has_line no-class-x86-seen-by-x64 \
  "NOTE  the 64-bit class is registered, the 32-bit one is not: 32-bit applications get no handler"
regsvr_x86

mv "$sys32/orvmvb.dll" "$out/orvmvb_x64.dll.away"
expect "x64: path to a missing file" mvbcheck_fails x64 missing-file-x64 "FAIL  file: expected a file at C:\\windows\\system32\\orvmvb.dll"
mvbcheck x86 missing-file-seen-by-x86
expect "x86: reports the 64-bit file missing" has_line missing-file-seen-by-x86 \
  "the 64-bit one is registered but its file C:\\windows\\system32\\orvmvb.dll is not there"
mv "$out/orvmvb_x64.dll.away" "$sys32/orvmvb.dll"

cp "$pkg/x86/orvmvb_x86.dll" "$sys32/orvmvb.dll"
expect "x64: DLL of the other architecture" mvbcheck_fails x64 other-arch-x64 \
  "FAIL  file type: expected x64 (64-bit) DLL; found x86 (32-bit) DLL"
cp "$pkg/x64/orvmvb_x64.dll" "$wow64/orvmvb.dll"
expect "x86: DLL of the other architecture" mvbcheck_fails x86 other-arch-x86 \
  "FAIL  file type: expected x86 (32-bit) DLL; found x64 (64-bit) DLL"
copy_files

cp "$plain64" "$sys32/orvmvb.dll"
expect "x64: DLL without the exports" mvbcheck_fails x64 plain-x64 "FAIL  exports: expected DllCanUnloadNow"
cp "$plain32" "$wow64/orvmvb.dll"
expect "x86: DLL without the exports" mvbcheck_fails x86 plain-x86 "FAIL  exports: expected DllCanUnloadNow"
copy_files

echo "== mvbcheck x64 on ARM64 Windows' 64-bit view, which names the ARM64X forwarder"
# System32 as the INF's NTarm64 install lays it out. Wine has no ARM64EC: COM
# cannot load the EC view here, so the creation fails and all before it passes.
cp "$pkg/arm64/orvmvb.dll" "$sys32/orvmvb.dll" && cp "$pkg/arm64/orvmvb_arm64.dll" "$sys32/orvmvb_arm64.dll" &&
  cp "$pkg/x64/orvmvb_x64.dll" "$sys32/orvmvb_x64.dll"
expect "x64: the forwarder is no wrong machine" mvbcheck_fails x64 forwarder-x64 \
  "PASS  file type: expected x64 (64-bit) DLL, or the ARM64X forwarder of ARM64 Windows; found ARM64X forwarder: its native view ARM64, its EC view x64 (64-bit)"
expect "x64: the x64 view's target beside it, of its version" has_line forwarder-x64 \
  "PASS  forward target, x64 view: expected x64 (64-bit) DLL beside the forwarder with the four entry points and FileVersion \"$version\"; found C:\\windows\\system32\\orvmvb_x64.dll: x64 (64-bit) DLL, the four entry points, FileVersion \"$version\""
expect "x64: the ARM64 view's target beside it, of its version" has_line forwarder-x64 \
  "PASS  forward target, ARM64 view: expected ARM64 DLL beside the forwarder with the four entry points and FileVersion \"$version\"; found C:\\windows\\system32\\orvmvb_arm64.dll: ARM64 DLL"
expect "x64: names the DLL that serves it" has_line forwarder-x64 \
  "NOTE  64-bit (x64) processes are served by C:\\windows\\system32\\orvmvb_x64.dll through the forwarder's EC view, ARM64 processes by C:\\windows\\system32\\orvmvb_arm64.dll through its native view"
expect "x64: the exports of the view it loads" has_line forwarder-x64 "PASS  exports:"
cp "$pkg/arm64/orvmvb_arm64.dll" "$sys32/orvmvb_x64.dll"
expect "x64: a forward target of the wrong machine" mvbcheck_fails x64 forwarder-wrong-target-x64 \
  "FAIL  forward target, x64 view: expected x64 (64-bit) DLL beside the forwarder with the four entry points and FileVersion \"$version\"; found C:\\windows\\system32\\orvmvb_x64.dll: ARM64 DLL"
rm -f "$sys32/orvmvb_x64.dll" "$sys32/orvmvb_arm64.dll"
expect "x64: a forward target missing" mvbcheck_fails x64 forwarder-no-target-x64 \
  "FAIL  forward target, x64 view: expected x64 (64-bit) DLL beside the forwarder with the four entry points and FileVersion \"$version\"; found C:\\windows\\system32\\orvmvb_x64.dll: no file"
copy_files

echo "== regsvr32 /u of one architecture keeps the shared key for the other"
for order in "x64 x86" "x86 x64"; do
  read -r first last <<<"$order"
  expect "$first first: its /u succeeds" "regsvr_$first" /u
  views >"$out/after-$first.txt"
  expect "$first first: the handler key stays" grep -q '^64 HKLM.*: "IID" = 3 DF 16 50 09' "$out/after-$first.txt"
  expect "$first first: the $last class still works" mvbcheck_passes "$last" "after-$first-$last"
  expect "$first first: the $last /u succeeds" "regsvr_$last" /u
  expect "$first first: nothing left" test -z "$(views)"
  expect "$first first: a further /u fails (exit 5)" exit_code_is 5 "regsvr_$first" /u
  regsvr_x64 && regsvr_x86
done

mvb_install_summary "install tests" "$started"
