#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the ZIP of the Windows programs into a temporary folder, checks that
# it holds exactly the programs, the README and its documents, the licence and the manual pages
# as plain text, that the programs import no DLL but the system's own, and
# runs each from the unpacked folder under Wine. What would make two builds
# differ is not there: the members are in name order, each with the time
# SOURCE_DATE_EPOCH gives and no extra fields, and no program has a time stamp.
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

# le FILE OFFSET SIZE: the little-endian number of SIZE bytes at OFFSET.
le() {
    local byte value=0 shift=0
    for byte in $(od -An -tu1 -j"$2" -N"$3" "$1"); do
        value=$((value | byte << shift))
        shift=$((shift + 8))
    done
    echo "$value"
}

# 2001-09-09 01:46:40 UTC: as a DOS date (21 years after 1980, September, 9)
# and time (1 h, 46 min, 40 s in 2-second steps).
export SOURCE_DATE_EPOCH=1000000000
dosDate=$((21 << 9 | 9 << 5 | 9))
dosTime=$((1 << 11 | 46 << 5 | 40 / 2))

if ! "$cpack" -G ZIP --config "$config" -B "$work/out" > "$work/log" 2>&1; then
    echo "cpack failed:"
    cat "$work/log"
    exit 1
fi
zip=$work/out/$name.zip
[[ -f $zip ]] || { echo "no $name.zip:"; ls "$work/out"; exit 1; }
(cd "$work" && cmake -E tar xf "$zip") || exit 1
root=$work/$name

# The central directory, at the offset the record at the end (22 bytes, no
# comment) gives: per member its time and date, the lengths of its name, extra
# field and comment, and the name.
size=$(stat -c %s "$zip")
entry=$(le "$zip" $((size - 6)) 4)
members=()
for ((n = $(le "$zip" $((size - 12)) 2); n > 0; n--)); do
    [[ $(le "$zip" "$entry" 4) == $((0x02014b50)) ]] || { echo "no member at $entry"; exit 1; }
    nameLength=$(le "$zip" $((entry + 28)) 2)
    member=$(dd if="$zip" bs=1 skip=$((entry + 46)) count="$nameLength" 2> /dev/null)
    members+=("$member")
    stamp="$(le "$zip" $((entry + 14)) 2)/$(le "$zip" $((entry + 12)) 2)"
    extra=$(($(le "$zip" $((entry + 30)) 2) + $(le "$zip" $((entry + 32)) 2)))
    if [[ $stamp != "$dosDate/$dosTime" || $extra -ne 0 ]]; then
        echo "$member: DOS date/time $stamp (expected $dosDate/$dosTime), $extra bytes of extra field and comment"
        exit 1
    fi
    entry=$((entry + 46 + nameLength + extra))
done
if [[ $(printf '%s\n' "${members[@]}") != "$(printf '%s\n' "${members[@]}" | LC_ALL=C sort)" ]]; then
    echo "the members are not in name order:"
    printf '%s\n' "${members[@]}"
    exit 1
fi

expected=$(for tool in "$@"; do
    echo "$tool.exe"
    echo "man/$tool.txt"
done | { cat; printf 'LICENSE\nREADME.md\ndocs/outputs.md\ndocs/performance.md\ndocs/windows.md\n'; } | LC_ALL=C sort)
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
    # The PE header's time stamp, 8 bytes into it: 0.
    pe=$(le "$root/$tool.exe" 60 4)
    stamp=$(le "$root/$tool.exe" $((pe + 8)) 4)
    if [[ $stamp -ne 0 ]]; then
        echo "$tool.exe has the time stamp $stamp in its PE header"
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
