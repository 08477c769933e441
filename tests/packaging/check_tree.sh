# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the install and package tests: checks that an installed tree
# (a prefix such as /usr) holds exactly the programs and their manual pages,
# and that every program runs from there.

# check_tree ROOT TOOL...
check_tree() {
    local root=$1
    shift
    local expected actual tool out status version errors
    expected=$(for tool in "$@"; do
        echo "bin/$tool"
        echo "share/man/man1/$tool.1"
    done | LC_ALL=C sort)
    actual=$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    if [[ $actual != "$expected" ]]; then
        echo "files in $root differ from what was expected:"
        diff <(echo "$expected") <(echo "$actual")
        return 1
    fi
    errors=$(mktemp)
    for tool in "$@"; do
        if [[ ! -x $root/bin/$tool ]]; then
            echo "$root/bin/$tool is not executable"
            return 1
        fi
        out=$("$root/bin/$tool" --version 2> "$errors")
        status=$?
        version=$(grep -i -m 1 "^$tool " <<< "$out")
        if [[ $status -ne 0 || $out != $'\nZX Spectrum '* || -z $version ||
              $out != *$'\nLicense GPL-3.0-or-later'* || -s $errors ]]; then
            echo "$root/bin/$tool --version: exit status $status, output:"
            printf '%s\n' "$out"
            cat "$errors"
            rm -f "$errors"
            return 1
        fi
    done
    rm -f "$errors"
    echo "$# programs and manual pages in $root; every program runs"
}
