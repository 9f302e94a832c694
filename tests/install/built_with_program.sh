#!/usr/bin/env bash
# Every file `cmake --install` copies out of the build folder is built along
# with the program: building the target qvix-spectrum alone, as the demo
# does, leaves nothing for the install to miss.
# Usage: built_with_program.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
[ -f "$build/build.ninja" ] || { echo "SKIP: needs a Ninja build folder"; exit 0; }

# The files the install scripts name, those under the build folder.
installed=$(find "$build" -name cmake_install.cmake -exec grep -ho 'FILES "[^"]*"\( "[^"]*"\)*' {} + |
  grep -o '"[^"]*"' | tr -d '"' | grep "^$build/" | sed "s|^$build/||" | LC_ALL=C sort -u)
[ -n "$installed" ] || { echo "FAIL: no installed file found in the install scripts"; exit 1; }
# Of those, the ones a build step makes (the others are written when the
# build folder is configured), and what building the program makes.
made=$(ninja -C "$build" -t targets all | sed 's/: [^:]*$//' | LC_ALL=C sort -u)
built=$(ninja -C "$build" -t graph qvix-spectrum | sed -n 's/.*label="\([^"]*\)".*/\1/p' | LC_ALL=C sort -u)
missing=$(LC_ALL=C comm -12 <(echo "$installed") <(echo "$made") | LC_ALL=C comm -23 - <(echo "$built"))
[ -z "$missing" ] || { echo "FAIL: installed but not built with the program:"; echo "$missing"; exit 1; }
echo "PASS"
