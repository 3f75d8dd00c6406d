#!/usr/bin/env bash
# The Debian package as a user meets it: built by CPack, installed with dpkg
# and apt, the programs run from the path, the manual pages found, the
# desktop's files valid, the window opened and closed, and then removed
# without a trace. It installs into this very system, so it runs as root (CI
# does), never beside another test, and leaves the system's packages as it
# found them, also when it fails.
#   package_install.sh BUILD_DIR INSTALLED_FILES VERSION X11_CLOSE
set -euo pipefail
export LC_ALL=C.UTF-8
build=$(realpath "$1") expected=$(realpath "$2") version=$3 x11_close=$4
here=$(dirname "$(realpath "$0")")

if [[ $(id -u) -ne 0 ]]; then
  echo "needs root: the test installs the package into the system"; exit 77
fi
# Two runs on one machine (two checkouts' test suites) would install and
# remove the same package under each other: the second waits for the first.
exec 9>/tmp/moravel-package-test.lock
flock -w 900 9 || { echo "FAIL: another run's package test held /tmp/moravel-package-test.lock for 15 minutes"; exit 1; }
if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' moravel 2>/dev/null) == i* ]]; then
  echo "FAIL: a moravel package is installed already, and this test would remove it"; exit 1
fi

work=$(mktemp -d)
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
installed_packages >"$work/packages_before"
cleanup() {
  local status=$?
  if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' moravel 2>/dev/null) != un* ]]; then
    dpkg --purge moravel >/dev/null 2>&1 || echo "could not remove the package"
  fi
  # Whatever apt brought in for the package goes again.
  installed_packages >"$work/packages_after"
  local added
  added=$(comm -13 "$work/packages_before" "$work/packages_after")
  if [[ -n $added ]]; then
    echo "removing what apt added: $added"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null || echo "could not remove $added"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sed 's|^|/usr/|' "$expected" | sort >"$work/expected"

# Build: moravel_<version>_<architecture>.deb.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/out/moravel_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "FAIL: no $(basename "$deb")"; ls "$work/out"; exit 1; }

# The control fields, the dependencies as dpkg-shlibdeps reads them from the binaries.
[[ $(dpkg-deb -f "$deb" Section) == graphics ]] || fail "section '$(dpkg-deb -f "$deb" Section)'"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libvips42 libopenexr-3-1-30; do
  tr ',' '\n' <<<"$depends" | grep -qE "^ *${library//+/\\+} \((>=|>>) [0-9.~:-]*\)$" || fail "Depends lacks $library: $depends"
done
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm'; then
  fail "maintainer scripts in the package"
fi

# The files: what a user needs and nothing else, the programs stripped.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/contents"
diff -u "$work/expected" "$work/contents" || fail "the package's files differ from $expected"
dpkg-deb -x "$deb" "$work/unpacked"
for file in bin/moravel bin/moravel-render bin/moravel-serve lib/moravel/modules/moravel-vips.so; do
  if readelf -S "$work/unpacked/usr/$file" | grep -q '\.debug_info'; then fail "$file has debug information"; fi
done

# Folders the package brings that do not exist yet must go with it.
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' \
  | while read -r folder; do [[ -e $folder ]] || echo "$folder"; done >"$work/new_folders"

# Install, with what the dependencies still need.
dpkg -i "$deb" >"$work/install.log" 2>&1 || true
DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq >>"$work/install.log" 2>&1 || true
if [[ $(dpkg-query -W -f='${Status}' moravel 2>/dev/null) != "install ok installed" ]]; then
  cat "$work/install.log"; echo "FAIL: the package did not install"; exit 1
fi

# From the path, as a user types them.
hash -r
[[ $(command -v moravel-render) == /usr/bin/moravel-render ]] || fail "moravel-render on the path: '$(command -v moravel-render)'"
[[ $(command -v moravel) == /usr/bin/moravel ]] || fail "moravel on the path: '$(command -v moravel)'"
line=$(moravel-render --version) || fail "moravel-render --version failed"
[[ $line == "moravel-render $version" ]] || fail "--version says '$line'"
[[ $(moravel-serve --version) == "moravel-serve $version" ]] || fail "moravel-serve --version says '$(moravel-serve --version)'"
[[ -f /usr/lib/systemd/system/moravel-serve@.service ]] || fail "no systemd unit of moravel-serve"
(cd "$work" && moravel-render --kind mandelbrot2 --size 24x16 --paint 1 1 10 --quiet -o small.png) \
  || fail "a small render failed"
[[ $(identify -format '%m %wx%h' "$work/small.png" 2>/dev/null) == "PNG 24x16" ]] || fail "the small render is no 24 x 16 PNG"
# TIFF through the libvips module the package installs.
(cd "$work" && env -u MORAVEL_IMAGE_MODULE moravel-render --size 24x16 --quiet -o small.tif) || fail "a small TIFF failed"
[[ $(identify -format '%m %wx%h' "$work/small.tif[0]" 2>/dev/null) == "TIFF64 24x16" ]] || fail "the small TIFF is no 24 x 16 BigTIFF"
# The escape counts through the OpenEXR library the package depends on, read back by the program.
(cd "$work" && moravel-render --size 24x16 --quiet -o small.exr) || fail "a small OpenEXR file failed"
[[ $(head -c 4 "$work/small.exr" | od -An -tx1 | tr -d ' ') == 762f3101 ]] || fail "small.exr is no OpenEXR file"
moravel-render --from "$work/small.exr" --check -o "$work/again.png" | grep -qx 'moravel.size=24x16' \
  || fail "--from small.exr does not read its parameters back"

# The manual pages.
for page in moravel-render moravel-serve moravel; do
  [[ $(man -w "$page" 2>&1) == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page: $(man -w "$page" 2>&1)"
  text=$(MANWIDTH=80 man --warnings -P cat "$page" 2>"$work/man.err") || fail "man $page failed"
  grep -q "^ *$page - " <<<"$text" || fail "man $page shows no NAME line"
  [[ ! -s $work/man.err ]] || fail "man $page warns: $(cat "$work/man.err")"
done

# bash finds the completion by the command's name.
loaded=$(bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader moravel-render
                complete -p moravel-render' 2>&1) || true
[[ $loaded == "complete -F _moravel_render moravel-render" ]] || fail "bash does not load the completion: $loaded"

# The desktop's files, where the desktop looks for them.
desktop=/usr/share/applications/org.moravel.moravel.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net /usr/share/metainfo/org.moravel.moravel.metainfo.xml >"$work/as.log" 2>&1 \
  || fail "appstreamcli validate: $(cat "$work/as.log")"
icon=$(sed -n 's/^Icon=//p' "$desktop")
ls /usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 || fail "no icon $icon in the hicolor theme"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
command -v "${exec_line%% *}" >/dev/null || fail "Exec=$exec_line is not on the path"

# The real window from the path opens, as the entry's window class, and
# closes with status 0.
bash "$here/installed_window.sh" "$(command -v moravel)" "$x11_close" "$(sed -n 's/^StartupWMClass=//p' "$desktop")" \
  || fail "the installed moravel under Xvfb"

# Removal leaves nothing of it.
dpkg -r moravel >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r failed"; }
while read -r file; do [[ ! -e $file ]] || fail "$file is still there"; done <"$work/expected"
while read -r folder; do [[ ! -e $folder ]] || fail "$folder is still there"; done <"$work/new_folders"
[[ $(dpkg-query -W -f='${db:Status-Abbrev}' moravel 2>/dev/null) != i* ]] || fail "dpkg still has the package installed"

if ((failures)); then exit 1; fi
echo "$(basename "$deb"): $(wc -l <"$work/expected") files, installed, used from the path, removed with $(wc -l <"$work/new_folders") folders of its own"
