#!/usr/bin/env bash
# A staged install (DESTDIR) puts exactly the files a user needs under the
# prefix, whichever prefix: the programs, which look for no libraries in the
# build tree, and the desktop's files.
#   staged_install.sh BUILD_DIR INSTALLED_FILES VERSION
set -euo pipefail
build=$1 expected=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for prefix in /usr /usr/local; do
  DESTDIR=$work/stage cmake --install "$build" --prefix "$prefix" >/dev/null
  root=$work/stage$prefix
  (cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/actual"
  sort "$expected" >"$work/expected"
  diff -u "$work/expected" "$work/actual" >"$work/diff" || fail "files under $prefix:" $'\n' "$(cat "$work/diff")"
  # Nothing outside the prefix.
  outside=$(cd "$work/stage" && find . -type f | grep -v "^\.$prefix/" || true)
  [[ -z $outside ]] || fail "files outside $prefix: $outside"
  rm -rf "$work/stage"
done

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
root=$work/stage/usr
for file in bin/moravel bin/moravel-render bin/moravel-serve lib/moravel/modules/moravel-vips.so; do
  [[ -f $root/$file ]] || fail "no $file"
  if readelf -d "$root/$file" | grep -E 'RPATH|RUNPATH'; then
    fail "$file keeps a library path"
  fi
done
[[ -x $root/bin/moravel-render && -x $root/bin/moravel && -x $root/bin/moravel-serve ]] || fail "the programs are not executable"
line=$("$root/bin/moravel-render" --version)
[[ $line == "moravel-render $version" ]] || fail "--version says '$line'"
# libvips is the module's alone: the program loads it for TIFF and Deep Zoom,
# from the staged tree's own lib/moravel/modules.
if readelf -d "$root/bin/moravel-render" | grep NEEDED | grep -i vips; then
  fail "moravel-render links libvips itself"
fi
(cd "$work" && env -u MORAVEL_IMAGE_MODULE -u MORAVEL_VIEWER_DIR "$root/bin/moravel-render" --size 40x30 --quiet -o staged.tif \
   && env -u MORAVEL_IMAGE_MODULE -u MORAVEL_VIEWER_DIR "$root/bin/moravel-render" --size 40x30 --quiet -o staged.dzi) \
  || fail "the staged moravel-render cannot write a TIFF or a Deep Zoom poster"
[[ $(identify -format '%m %wx%h' "$work/staged.tif[0]" 2>/dev/null) == "TIFF64 40x30" ]] || fail "the staged TIFF is no 40 x 30 BigTIFF"

# Each icon is as large as the theme folder it lies in says.
for icon in "$root"/share/icons/hicolor/*/apps/*.png; do
  folder=$(basename "$(dirname "$(dirname "$icon")")")
  size=$(identify -format '%wx%h' "$icon")
  [[ $size == "$folder" ]] || fail "$icon is $size"
done
# The data files are not executable.
modes=$(find "$root/share" -type f -perm /111)
[[ -z $modes ]] || fail "executable data files: $modes"

if ((failures)); then exit 1; fi
echo "staged install under /usr and /usr/local: $(wc -l <"$expected") files as expected"
