#!/usr/bin/env bash
# Sourced by package.sh and sign.sh: the package's checksums and its
# reproducible zips (entries sorted, with SOURCE_DATE_EPOCH's time, fixed
# modes and no extra fields). SOURCE_DATE_EPOCH must be set.

# mvb_package_sums STAGE: SHA256SUMS of every other file of the stage.
mvb_package_sums() {
  (cd "$1" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
}

# mvb_package_zip BASE TREE ZIP: the files of BASE/TREE, named as seen from
# BASE, into the zip file ZIP (an absolute path), made afresh.
mvb_package_zip() {
  local base="$1" tree="$2" zip="$3"
  find "$base/$tree" -type d -exec chmod 755 {} +
  find "$base/$tree" -type f -exec chmod 644 {} +
  find "$base/$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip"
  (cd "$base" && find "$tree" -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$zip")
}
