#!/usr/bin/env bash
# `cmake --install` into a temporary prefix installs exactly the program and
# qvix-import beside it, the desktop entry, icons, metainfo and manual pages,
# each clean under its validator, with the version of the build.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d /tmp/qvix-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
id=org.qvix.spectrum

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"

expected="bin/qvix-import
bin/qvix-spectrum
share/applications/$id.desktop
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/qvix-import.1.gz
share/man/man1/qvix-spectrum.1.gz
share/metainfo/$id.metainfo.xml
share/qvix-spectrum/F.txt"
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$got") || true)"

if [ -f "$prefix/share/applications/$id.desktop" ]; then
  out=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1) || fail "desktop-file-validate failed"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
if [ -f "$prefix/share/metainfo/$id.metainfo.xml" ]; then
  # validate-tree also checks the metainfo against the desktop entry and icon beside it.
  for what in "validate --no-net --pedantic $prefix/share/metainfo/$id.metainfo.xml" "validate-tree --no-net $prefix"; do
    # shellcheck disable=SC2086
    out=$(appstreamcli $what 2>&1) || fail "appstreamcli $what: $out"
    if grep -E '^[EW]: ' <<<"$out"; then fail "appstreamcli $what reports the above"; fi
  done
  release=$(sed -nE 's/.*<release version="([^"]*)".*/\1/p' "$prefix/share/metainfo/$id.metainfo.xml")
  [ "$release" = "$version" ] || fail "metainfo release '$release', project version '$version'"
fi

for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
  [ -f "$png" ] || continue
  [ "$(identify -format '%wx%h' "$png")" = "${size}x$size" ] || fail "$png is $(identify -format '%wx%h' "$png")"
done

for program in qvix-spectrum qvix-import; do
  man=$prefix/share/man/man1/$program.1.gz
  [ -f "$man" ] || continue
  # groff's warnings are what man and lintian show as faults of a page.
  warnings=$(zcat "$man" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page of $program"
  [ -z "$warnings" ] || fail "manual page of $program: $warnings"
  zcat "$man" | grep -q "$program $version" || fail "the manual page of $program does not carry version $version"
done

for program in qvix-spectrum qvix-import; do
  out=$("$prefix/bin/$program" --version 2>&1) || fail "installed $program --version failed: $out"
  [ "$out" = "$program $version" ] || fail "installed $program --version: $out"
done

[ "$failures" = 0 ] || exit 1
echo "PASS"
