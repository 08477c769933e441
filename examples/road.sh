#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite's typical road on an example tape the project makes itself:
# list a damaged tape, repair it, split it into 000 files, list and join them
# again, convert one to Hobeta and list that, and wrap and extract a raw file.
# Each step must end with the exit status written before it.
#
# Run alone (no ZX_BIN), it first does the set-up of a fresh machine: as root
# it installs what the build needs when it is missing, then it builds the
# programs into build/ with the default preset.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${ZX_BIN:-} ]]; then
    need=()
    for package in cmake g++ libgtest-dev libacl1-dev libattr1-dev; do
        dpkg -s "$package" > /dev/null 2>&1 || need+=("$package")
    done
    if [[ ${#need[@]} -gt 0 && $(id -u) == 0 ]]; then
        apt-get update -qq > /dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" > /dev/null
    fi
    (cd "$top" && cmake --preset default > /dev/null && cmake --build --preset default > /dev/null)
fi
bin=${ZX_BIN:-$top/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/make_example"

# step STATUS PROGRAM ARGUMENT...
step() {
    local expected=$1 status=0
    shift
    printf '\n$ %s\n' "$*"
    "$bin/$1" "${@:2}" || status=$?
    if [[ $status -ne $expected ]]; then
        printf '\nroad.sh: %s ended with exit status %d, not %d\n' "$1" "$status" "$expected"
        exit 1
    fi
}

step 2 caslist -p GAME.TAP # the screen's parity byte is bad
step 0 parfix -a GAME.TAP
step 0 caslist -p GAME.TAP
step 0 blksplit GAME.TAP
step 0 hdrlist -p '*.000'
step 0 blkjoin -o JOINED game.000 screen.000 headless.000
cmp GAME.TAP JOINED.TAP
echo "JOINED.TAP is GAME.TAP byte for byte"
step 0 dskwrap screen.000
step 0 dsklist '*.$*'
step 0 rawwrap logo.bin 3 32768
step 0 rawstrip logo.000
cmp logo.bin logo.cod
echo "logo.cod is logo.bin byte for byte"
