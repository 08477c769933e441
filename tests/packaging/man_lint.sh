#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every manual page given with all warnings on, with groff and, when
# it is installed, with mandoc's linter too; any message fails. With a README
# and the folder of the built programs, also checks that every program the
# README's table of commands names has a page, and that the page's synopsis
# holds every option and argument word of the program's own usage text.
# Usage: man_lint.sh [--readme README.md --programs DIR] page.1...
set -uo pipefail

readme="" programs=""
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
    --readme) readme=$2 ;;
    --programs) programs=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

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

# The words of a usage line or a synopsis: options and argument names, with
# the numbered file arguments (file1, file2.tap) as "file", and what the
# usage shows of the shell (a redirection, "[options]") left out.
words() {
    tr -s ' []|' '\n' | sed -e 's/\.\.\.$//' -e 's/^file[0-9]*\(\.tap\)\{0,1\}$/file/' |
        grep -v -e '^$' -e '^\.\.\.$' -e '^>$' -e '^outfile\.lst$' -e '^options$' | sort -u
}

if [[ -n $readme ]]; then
    # The commands of the README's table: "| `name ...` | job |", below its
    # heading row "| command | job |".
    tools=$(sed -n '/^| command | job |$/,/^$/s/^| `\([a-z]*\)[ `].*/\1/p' "$readme")
    [[ -n $tools ]] || { echo "FAIL $readme: no table of commands"; failed=1; }
    for tool in $tools; do
        page=""
        for given in "$@"; do
            [[ ${given##*/} == "$tool.1" ]] && page=$given
        done
        if [[ -z $page ]]; then
            echo "FAIL $tool: in the README's table, but no manual page"
            failed=1
            continue
        fi
        # The first synopsis line as groff shows it, the name in front cut.
        synopsis=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null |
            sed -n '/^SYNOPSIS/{n;p;q}' | sed "s/^ *$tool//")
        usage=$("$programs/$tool" 2>&1 | sed -n 's/^ *Usage: *[A-Za-z]* *//p' | head -n 1)
        missing=$(comm -23 <(words <<< "$usage") <(words <<< "$synopsis" | sed 's/^-\{1,2\}\(.\)/-\1/'))
        if [[ -z $usage || -n $missing ]]; then
            echo "FAIL $tool: its page's synopsis \"$synopsis\" lacks \"${missing//$'\n'/ }\" of its usage \"$usage\""
            failed=1
        else
            echo "ok   $tool: page and usage agree"
        fi
    done
fi
exit $failed
