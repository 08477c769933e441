#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a built Debian package: its control fields, the copyright and
# changelog files, the compressed manual pages, and that it holds the nine
# programs (beside the lintian overrides), each of which runs from the
# unpacked package, and which pass the package's installed-programs test.
# Usage: deb_test.sh DEB PACKAGE VERSION TOOL...
set -uo pipefail
deb=$1
package=$2
version=$3
shift 3
source "$(dirname "$0")/check_tree.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
usr=$work/root/usr
doc=$usr/share/doc/$package
if ! grep -q '^License: GPL-3+' "$doc/copyright" || ! gzip -t "$doc/changelog.gz"; then
    echo "$doc holds no machine-readable copyright file or no compressed changelog:"
    ls -l "$doc"
    exit 1
fi
rm -r "$usr/share/doc" "$usr/share/lintian"
for page in "$usr"/share/man/man1/*; do
    if [[ $page != *.1.gz ]] || ! gunzip "$page"; then
        echo "$page is not a compressed manual page"
        exit 1
    fi
done
check_tree "$usr" "$@" || exit 1
# The package's own test of the installed programs, on the unpacked ones.
if ! PATH=$usr/bin:$PATH sh "$(dirname "$0")/../../debian/tests/tape-road" > "$work/log" 2>&1; then
    cat "$work/log"
    exit 1
fi
tail -n 1 "$work/log"
