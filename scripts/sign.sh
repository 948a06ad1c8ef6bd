#!/usr/bin/env bash
# Signs the package's PE files (the three DLLs, the ARM64X forwarder, both
# mvbcheck.exe) with Authenticode (osslsigncode, SHA-256); rewrites SHA256SUMS and zip.
#   bash scripts/sign.sh (--pkcs12 FILE | --cert FILE --key FILE) [--pass-file FILE]
#                        [--timestamp URL] [--time UNIX_TIME] [PACKAGE_DIR]
# --cert is a PEM file with the signing certificate and any intermediate
# ones; --key its PEM private key; --pkcs12 both in one PKCS#12 file.
# --pass-file holds the key's password. --timestamp names an RFC 3161
# timestamp server, so the signature stays valid after the certificate
# expires. --time fixes the signing time: signing the same files twice at the
# same time with the same key gives the same bytes. PACKAGE_DIR is the
# package's folder (build/package/orvmvb-<VERSION>); its zip is beside it.
# The symbols zip is left as it is: signing changes neither the PDBs nor the
# DLLs' store keys.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/package-zip.sh"
version="$(head -n 1 "$root/VERSION" | tr -d '[:space:]')"
usage() {
  sed -n '4,5p' "${BASH_SOURCE[0]}" | sed 's/^# *//' >&2
  exit 2
}

key_args=()
extra_args=()
pkg=""
while [ $# -gt 0 ]; do
  case "$1" in
  --pkcs12) key_args+=(-pkcs12 "$2"); shift 2 ;;
  --cert) key_args+=(-certs "$2"); shift 2 ;;
  --key) key_args+=(-key "$2"); shift 2 ;;
  --pass-file) extra_args+=(-readpass "$2"); shift 2 ;;
  --timestamp) extra_args+=(-ts "$2"); shift 2 ;;
  --time) extra_args+=(-time "$2"); shift 2 ;;
  -h | --help) usage ;;
  -*) echo "sign: unknown option $1" >&2; usage ;;
  *) pkg="$1"; shift ;;
  esac
done
[ "${#key_args[@]}" -gt 0 ] || usage
pkg="$(cd "${pkg:-$root/build/package/orvmvb-$version}" && pwd)"
: "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
export SOURCE_DATE_EPOCH

for file in x64/orvmvb_x64.dll x86/orvmvb_x86.dll arm64/orvmvb_arm64.dll arm64/orvmvb.dll x64/mvbcheck.exe \
  x86/mvbcheck.exe; do
  osslsigncode sign "${key_args[@]}" "${extra_args[@]}" -h sha256 \
    -n "Orvantek Macrovision Broadcast Handler" -in "$pkg/$file" -out "$pkg/$file.signed" >/dev/null
  mv "$pkg/$file.signed" "$pkg/$file"
  echo "sign: $file"
done
mvb_package_sums "$pkg"
mvb_package_zip "$(dirname "$pkg")" "$(basename "$pkg")" "$pkg.zip"
echo "sign: $pkg.zip"
(cd "$(dirname "$pkg")" && sha256sum "$(basename "$pkg").zip")
