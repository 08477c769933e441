#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite's typical road on an example tape the project makes itself:
# list a damaged tape, repair it, split it into 000 files, list and join them
# again, convert one to Hobeta and list that, and wrap and extract a raw file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${ZX_BIN:-$top/build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/make_example"

step() { printf '\n$ %s\n' "$*"; "$bin/$1" "${@:2}" || true; }

step caslist -p GAME.TAP
step parfix -a GAME.TAP
step caslist -p GAME.TAP
step blksplit GAME.TAP
step hdrlist -p '*.000'
step blkjoin -o JOINED game.000 screen.000 headless.000
cmp GAME.TAP JOINED.TAP && echo "JOINED.TAP is GAME.TAP byte for byte"
step dskwrap screen.000
step dsklist '*.$*'
step rawwrap logo.bin 3 32768
step rawstrip logo.000
cmp logo.bin logo.cod && echo "logo.cod is logo.bin byte for byte"
