#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every manual page given with all warnings on, with groff and, when
# it is installed, with mandoc's linter too; any message fails.
# Usage: man_lint.sh page.1...
set -uo pipefail

if ! command -v groff > /dev/null; then
    echo "groff is not installed"
    exit 77
fi

if ! command -v mandoc > /dev/null; then
    echo "mandoc is not installed: the pages are checked with groff alone"
fi

failed=0
for page in "$@"; do
    messages=$(groff -ww -z -man -Tutf8 "$page" 2>&1 > /dev/null)
    status=$?
    if command -v mandoc > /dev/null; then
        lint=$(mandoc -T lint -W warning "$page" 2>&1)
        status=$((status | $?))
        messages+=${messages:+${lint:+$'\n'}}$lint
    fi
    if [[ $status -ne 0 || -n $messages ]]; then
        echo "FAIL $page"
        printf '%s\n' "$messages"
        failed=1
    else
        echo "ok   $page"
    fi
done
exit $failed
