#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the ZIP of the Windows programs into a temporary folder, checks that
# it holds exactly the programs, the README, the licence and the manual pages
# as plain text, that the programs import no DLL but the system's own, and
# runs each from the unpacked folder under Wine.
# Usage: zip_test.sh CPACK CPACK_CONFIG OBJDUMP WINE_RUN NAME VERSION TOOL...
set -uo pipefail
cpack=$1
config=$2
objdump=$3
wine_run=$4
name=$5
version=$6
shift 6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G ZIP --config "$config" -B "$work/out" > "$work/log" 2>&1; then
    echo "cpack failed:"
    cat "$work/log"
    exit 1
fi
zip=$work/out/$name.zip
[[ -f $zip ]] || { echo "no $name.zip:"; ls "$work/out"; exit 1; }
(cd "$work" && cmake -E tar xf "$zip") || exit 1
root=$work/$name

expected=$(for tool in "$@"; do
    echo "$tool.exe"
    echo "man/$tool.txt"
done | { cat; printf 'LICENSE\nREADME.md\n'; } | LC_ALL=C sort)
actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
if [[ $actual != "$expected" ]]; then
    echo "files in the ZIP differ from what was expected:"
    diff <(echo "$expected") <(echo "$actual")
    exit 1
fi

failed=0
for tool in "$@"; do
    text=$root/man/$tool.txt
    if ! grep -q "^NAME" "$text" || grep -q $'[\b\e]' "$text"; then
        echo "man/$tool.txt is not a plain text manual page"
        failed=1
    fi
    dlls=$("$objdump" -p "$root/$tool.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
        grep -vxE 'kernel32.dll|msvcrt.dll|shell32.dll|user32.dll|advapi32.dll' || true)
    if [[ -n $dlls ]]; then
        echo "$tool.exe needs DLLs beside it: $dlls"
        failed=1
    fi
    # The version line, and every line ending in CR LF.
    out=$(cd "$work" && "$wine_run" "$root/$tool.exe" --version 2>/dev/null)
    if [[ $out != *$'\r\n'"${tool^} $version (ZX file tools)"$'\r\n'* ||
        $(printf '%s\n' "$out" | wc -l) != $(printf '%s' "$out" | grep -c $'\r$') ]]; then
        echo "$tool.exe --version printed:"
        printf '%s\n' "$out" | od -c | tail -4
        failed=1
    fi
done
exit $failed
