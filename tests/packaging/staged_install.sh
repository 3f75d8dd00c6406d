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
for program in moravel moravel-render moravel-serve; do
  [[ -x $root/bin/$program ]] || fail "$program is not executable"
  if readelf -d "$root/bin/$program" | grep -E 'RPATH|RUNPATH'; then
    fail "$program keeps a library path"
  fi
done
line=$("$root/bin/moravel-render" --version)
[[ $line == "moravel-render $version" ]] || fail "--version says '$line'"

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
