#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of the build tree into a temporary folder, checks
# its control fields, unpacks it and runs the programs from there.
# Usage: deb_test.sh CPACK CPACK_CONFIG PACKAGE VERSION TOOL...
set -uo pipefail
cpack=$1
config=$2
package=$3
version=$4
shift 4
source "$(dirname "$0")/check_tree.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G DEB --config "$config" -B "$work/out" > "$work/log" 2>&1; then
    echo "cpack failed:"
    cat "$work/log"
    exit 1
fi
debs=("$work"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    echo "expected one package, found: ${debs[*]}"
    cat "$work/log"
    exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
failed=0
expect() {
    if [[ $2 != $3 ]]; then
        echo "control field $1 is '$2', expected $3"
        failed=1
    fi
}
expect Package "$(field Package)" "$package"
expect Version "$(field Version)" "$version"
expect Architecture "$(field Architecture)" "$(dpkg --print-architecture)"
expect Depends "$(field Depends)" '*libc6*'
expect Section "$(field Section)" '?*'
expect Maintainer "$(field Maintainer)" '?*<*@*>'
expect Description "$(field Description)" '?*'$'\n'' ?*'
if [[ $failed -ne 0 ]]; then
    dpkg-deb -I "$deb"
    exit 1
fi

if ! dpkg -x "$deb" "$work/root"; then
    echo "dpkg -x failed"
    exit 1
fi
check_tree "$work/root/usr" "$@"
