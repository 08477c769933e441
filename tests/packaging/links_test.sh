#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every link between the README and the documents of docs/ resolves: a link
# to a file names one that is there, and a link to a heading (#anchor) names
# one of that file's headings, as a Markdown viewer makes anchors of them
# (lower case, spaces as hyphens, other punctuation left out).
# Usage: links_test.sh ROOT
set -uo pipefail
root=$1
cd "$root" || exit 2

anchors() { # FILE: the anchors of its headings
    sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

failed=0 checked=0
for file in README.md docs/*.md; do
    folder=$(dirname "$file")
    # Every [text](target) whose target is no web address.
    while read -r target; do
        checked=$((checked + 1))
        path=${target%%#*} anchor=""
        [[ $target == *#* ]] && anchor=${target#*#}
        linked=$file
        [[ -n $path ]] && linked=$folder/$path
        if [[ ! -e $linked ]]; then
            echo "FAIL $file: $target: no such file"
            failed=1
        elif [[ -n $anchor ]] && ! anchors "$linked" | grep -qx -- "$anchor"; then
            echo "FAIL $file: $target: no such heading in $linked"
            failed=1
        fi
    done < <(grep -o '\](\([^)]*\))' "$file" | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*://')
done
echo "$checked links checked"
exit $failed
