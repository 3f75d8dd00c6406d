#!/usr/bin/env bash
# The tile server's unit passes systemd-analyze verify without a word, as an
# instance (moravel-serve@8081), with the program where the build put it,
# and keeps the hardening it promises.
#   serve_unit.sh UNIT_FILE MORAVEL_SERVE
set -euo pipefail
unit=$1 program=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (scripts/deps.sh installs systemd)"; exit 1; }

sed "s|/usr/bin/moravel-serve|$program|" "$unit" >"$work/moravel-serve@.service"
ln -s "moravel-serve@.service" "$work/moravel-serve@8081.service"
out=$(cd "$work" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work/moravel-serve@8081.service" 2>&1) \
  || fail "systemd-analyze verify failed"
# Messages about the host's own units are not this unit's business.
mine=$(grep -i "moravel" <<<"$out" || true)
[[ -z $mine ]] || fail "systemd-analyze verify: $mine"

for setting in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
               PrivateDevices=yes CapabilityBoundingSet= RestrictAddressFamilies= SystemCallFilter=@system-service \
               MemoryDenyWriteExecute=yes; do
  grep -q "^$setting" "$unit" || fail "the unit lacks $setting"
done
grep -q '^ExecStart=/usr/bin/moravel-serve --listen 127.0.0.1:%i' "$unit" || fail "ExecStart does not listen on the instance's port"

if ((failures)); then exit 1; fi
echo "moravel-serve@.service: verified, hardened"
