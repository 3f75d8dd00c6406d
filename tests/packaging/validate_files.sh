#!/usr/bin/env bash
# The desktop's files and the manual pages pass their validators without a
# word, and they give the version and the screenshot's size as they are.
#   validate_files.sh PACKAGING_DIR VERSION
set -euo pipefail
dir=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in desktop-file-validate appstreamcli groff man identify; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

desktop=$dir/org.moravel.moravel.desktop
metainfo=$dir/org.moravel.moravel.metainfo.xml

# Hints too: a second main category would list the program twice in a menu.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[[ -z $out ]] || fail "desktop-file-validate: $out"

# Pedantic: every remark of the validator, even the mildest, is dealt with.
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate failed"
if grep -E '^[EWIP]: ' <<<"$out"; then fail "appstreamcli has remarks"; fi

for page in "$dir"/*.1; do
  out=$(groff -ww -man -z "$page" 2>&1) || fail "groff failed on $page"
  [[ -z $out ]] || fail "groff on $page: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $page"
  [[ -z $out ]] || fail "man -l on $page: $out"
  grep -q "^\.TH .* \"Moravel $version\" " "$page" || fail "$page does not say Moravel $version"
done

# The newest release is this version (a new version needs its release entry).
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
[[ $newest == "$version" ]] || fail "the newest release in the metainfo is '$newest', not $version"

# The metainfo gives the screenshot's true size.
size=$(identify -format '%wx%h' "$dir/screenshot.png")
grep -q "<image type=\"source\" width=\"${size%x*}\" height=\"${size#*x}\">" "$metainfo" \
  || fail "the metainfo does not give the screenshot's size $size"

if ((failures)); then exit 1; fi
echo "desktop entry, metainfo and $(ls "$dir"/*.1 | wc -l) manual pages valid"
