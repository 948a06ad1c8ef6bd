#!/usr/bin/env bash
# What support gets from the release package, under Wine, in a prefix of its
# own (build/wineprefix-support, made afresh every run):
#   - symbols: on both architectures a program loads the package's DLL,
#     creates a handler and walks its worker's stack with dbghelp, the
#     unpacked symbols zip on the search path; the DLL's frames must be the
#     ones below, with file and line, live and from a minidump. Wine's
#     dbghelp ignores srv* paths and does not look into a symbol store's
#     layout, so the path lists the store's PDB folders themselves; dbghelp
#     takes the one whose GUID and age the DLL's debug record names.
#   - signing: scripts/sign.sh with a throwaway CA and code-signing
#     certificate made here (PEM and PKCS#12); osslsigncode verifies every
#     signed file against that CA (and not against another); signing twice at
#     one time gives the same bytes; SHA256SUMS and the zip hold the signed
#     files; WinVerifyTrust answers S_OK for them, TRUST_E_NOSIGNATURE for an
#     unsigned DLL and TRUST_E_BAD_DIGEST for a signed one with one byte
#     changed (Wine does not check the root: that is osslsigncode's part
#     here); the signed DLLs register with regsvr32, and mvbcheck passes and
#     names the signature state.
# Needs the package (scripts/package.sh, run first unless MVB_PACKAGE_DIR is
# set) and the helpers of both Windows builds. Every Wine step runs under a
# timeout.
set -uo pipefail

# The worker's frames in the DLL, innermost first, as dbghelp names them
# while the worker waits between two polls: "function source-file".
expected_frames=(
  "orvantek::PollLoop PollLoop.cpp"
  "orvantek::MacrovisionBroadcastHandler::PollLoop MacrovisionBroadcastHandler.cpp"
  "orvantek::WorkerThread::ThreadEntry WorkerThread.cpp"
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
source scripts/wine-prefix.sh
mvb_wine_unrandomised "$root/tests/install/support-check.sh" "$@"
version="$(head -n 1 VERSION | tr -d '[:space:]')"
started="$(date +%s)"

source tests/install/install-helpers.sh
mvb_install_package "support-check" || exit 1
mvb_install_helpers "support check" mvb_stack_walk mvb_verify_trust || exit 1

mvb_install_prefix support || exit 1
mvb_install_outputs support-check

win() { winepath -w "$1" | tr -d '\r'; }

echo "== symbols: the worker's stack named by dbghelp from the symbols zip"
symbols="$out/symbols"
mkdir -p "$symbols"
unzip -q "$(dirname "$pkg")/orvmvb-$version-symbols.zip" -d "$symbols"
search_path=""
for folder in "$symbols"/orvmvb.pdb/*/; do
  search_path+="${search_path:+;}$(win "$folder")"
done
for arch in x64 x86; do
  walker="$root/build/windows-$arch/bin/mvb_stack_walk.exe"
  dll="$(win "$pkg/$arch/orvmvb_$arch.dll")"
  dump="$(win "$out/worker-$arch.dmp")"
  if run "$arch" "walk-live-$arch" "$walker" live "$dll" "$search_path" "$dump" "${expected_frames[@]}"; then
    pass "$arch: live walk names the DLL's frames"
  else
    fail "$arch: live walk names the DLL's frames"
  fi
  shows "walk-live-$arch"
  if run "$arch" "walk-dump-$arch" "$walker" dump "$dump" "$dll" "$search_path" "${expected_frames[@]}"; then
    pass "$arch: walk from the minidump names the DLL's frames"
  else
    fail "$arch: walk from the minidump names the DLL's frames"
  fi
  shows "walk-dump-$arch"
done

echo "== signing: scripts/sign.sh, osslsigncode and WinVerifyTrust"
keys="$out/keys"
mkdir -p "$keys"
# make_ca NAME: a self-signed CA certificate and key, $keys/NAME.pem and .key.
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/$1.key" -out "$keys/$1.pem" -days 2 \
    -subj "/CN=Throwaway $1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>>"$out/openssl.log"
}
signer_name="Orvantek Test Signing"
make_keys() {
  make_ca test-ca && make_ca other-ca &&
    openssl req -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
      -subj "/CN=$signer_name" 2>>"$out/openssl.log" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
      >"$keys/signer.ext" &&
    openssl x509 -req -in "$keys/signer.csr" -CA "$keys/test-ca.pem" -CAkey "$keys/test-ca.key" \
      -CAcreateserial -out "$keys/signer.pem" -days 2 -extfile "$keys/signer.ext" 2>>"$out/openssl.log" &&
    echo "throwaway password" >"$keys/password" &&
    openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -out "$keys/signer.p12" \
      -passout "file:$keys/password" 2>>"$out/openssl.log"
}
expect "a throwaway CA and code-signing certificate" make_keys
signed_files=(x64/orvmvb_x64.dll x86/orvmvb_x86.dll arm64/orvmvb_arm64.dll arm64/orvmvb.dll x64/mvbcheck.exe
  x86/mvbcheck.exe)
signing_time=1767225600
# sign_copy NAME ARGS...: signs a copy of the package in $out/NAME with sign.sh.
sign_copy() {
  local name="$1"
  shift
  mkdir -p "$out/$name" && cp -r "$pkg" "$out/$name/" && cp "$pkg.zip" "$out/$name/" &&
    bash scripts/sign.sh "$@" "$out/$name/$(basename "$pkg")" >"$out/$name.log" 2>&1 ||
    { sed 's/^/      | /' "$out/$name.log"; return 1; }
}
expect "sign.sh with PEM certificate and key" sign_copy signed-pem \
  --cert "$keys/signer.pem" --key "$keys/signer.key" --time "$signing_time"
expect "sign.sh once more at the same time" sign_copy signed-again \
  --cert "$keys/signer.pem" --key "$keys/signer.key" --time "$signing_time"
expect "sign.sh with PKCS#12 and a password file" sign_copy signed-p12 \
  --pkcs12 "$keys/signer.p12" --pass-file "$keys/password"
signed="$out/signed-pem/$(basename "$pkg")"
same_signed_bytes() {
  local f
  for f in "${signed_files[@]}"; do
    cmp "$signed/$f" "$out/signed-again/$(basename "$pkg")/$f" || return 1
  done
  cmp "$signed.zip" "$out/signed-again/$(basename "$pkg").zip"
}
expect "signing twice at one time gives the same bytes (files and zip)" same_signed_bytes
verify_all() { # verify_all CA PACKAGE: osslsigncode accepts every signed file against that CA
  local f
  for f in "${signed_files[@]}"; do
    osslsigncode verify -CAfile "$keys/$1.pem" -in "$2/$f" >"$out/verify.log" 2>&1 ||
      { echo "      $f:"; sed 's/^/      | /' "$out/verify.log"; return 1; }
  done
}
expect "osslsigncode verify against the test CA: PEM-signed files" verify_all test-ca "$signed"
expect "osslsigncode verify against the test CA: PKCS#12-signed files" \
  verify_all test-ca "$out/signed-p12/$(basename "$pkg")"
refused_by_other_ca() { ! osslsigncode verify -CAfile "$keys/other-ca.pem" -in "$signed/x64/orvmvb_x64.dll" >/dev/null 2>&1; }
expect "osslsigncode verify against another CA fails" refused_by_other_ca
expect "the signed package's SHA256SUMS holds" bash -c "cd '$signed' && sha256sum --quiet -c SHA256SUMS"
zip_holds_signed() {
  local f
  for f in "${signed_files[@]}" SHA256SUMS; do
    unzip -p "$signed.zip" "$(basename "$pkg")/$f" | cmp - "$signed/$f" || return 1
  done
}
expect "the signed zip holds the signed files" zip_holds_signed
# One byte of code changed after signing.
tampered="$out/tampered/orvmvb_x64.dll"
mkdir -p "$out/tampered"
cp "$signed/x64/orvmvb_x64.dll" "$tampered"
printf '\x90' | dd of="$tampered" bs=1 seek=$((0x1000)) conv=notrunc 2>/dev/null

# trust_is ARCH NAME HRESULT FILE...: WinVerifyTrust's answer for each file, by that architecture's reader.
trust_is() {
  local arch="$1" name="$2" wanted="$3" f
  shift 3
  local files=()
  for f in "$@"; do files+=("$(win "$f")"); done
  run "$arch" "$name" "$root/build/windows-$arch/bin/mvb_verify_trust.exe" "${files[@]}" || { shows "$name"; return 1; }
  if [ "$(grep -c "^$wanted " "$out/$name.txt")" != "$#" ]; then shows "$name"; return 1; fi
}
for arch in x64 x86; do
  expect "$arch WinVerifyTrust: S_OK for every signed file" \
    trust_is "$arch" "trust-signed-$arch" 0x00000000 "${signed_files[@]/#/$signed/}"
  expect "$arch WinVerifyTrust: names the signer" grep -q "signer \"$signer_name\"" "$out/trust-signed-$arch.txt"
  expect "$arch WinVerifyTrust: TRUST_E_NOSIGNATURE for the unsigned DLL" \
    trust_is "$arch" "trust-unsigned-$arch" 0x800B0100 "$pkg/x64/orvmvb_x64.dll"
  expect "$arch WinVerifyTrust: TRUST_E_BAD_DIGEST for a signed DLL with one byte changed" \
    trust_is "$arch" "trust-tampered-$arch" 0x80096010 "$tampered"
done

mvbcheck_notes() { # mvbcheck_notes ARCH NAME LINE: the signed mvbcheck passes and prints that line
  run "$1" "$2" "$signed/$1/mvbcheck.exe" || { shows "$2"; return 1; }
  has_line "$2" "RESULT: all 12 checks passed" && has_line "$2" "$3"
}
cp "$signed/x64/orvmvb_x64.dll" "$sys32/orvmvb.dll" && cp "$signed/x86/orvmvb_x86.dll" "$wow64/orvmvb.dll"
expect "x64: the signed DLL registers with regsvr32" regsvr_x64
expect "x86: the signed DLL registers with regsvr32" regsvr_x86
for arch in x64 x86; do
  dir='C:\windows\system32'
  [ "$arch" = x86 ] && dir='C:\windows\syswow64'
  expect "$arch: mvbcheck passes on the signed DLL and names its signer" mvbcheck_notes "$arch" "mvbcheck-signed-$arch" \
    "NOTE  signature: $dir\orvmvb.dll is signed by \"$signer_name\", and Windows accepts the signature"
done
cp "$pkg/x64/orvmvb_x64.dll" "$sys32/orvmvb.dll"
expect "x64: mvbcheck says an unsigned DLL is unsigned" mvbcheck_notes x64 mvbcheck-unsigned-x64 \
  'NOTE  signature: C:\windows\system32\orvmvb.dll is unsigned'
cp "$tampered" "$sys32/orvmvb.dll"
expect "x64: mvbcheck says a changed signed DLL's signature is invalid" mvbcheck_notes x64 mvbcheck-tampered-x64 \
  'NOTE  signature: C:\windows\system32\orvmvb.dll has an invalid signature (0x80096010 TRUST_E_BAD_DIGEST'

mvb_install_summary "support check" "$started"
