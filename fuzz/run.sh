#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, ASan+UBSan), writes
# the seed corpora and fuzzes every program for the given time, all targets at
# once. Fails when any target finds a crash, a hang, a leak or a broken check.
#
#     fuzz/run.sh          # 30 seconds per target, as in CI
#     fuzz/run.sh 3600     # a longer run; the corpora grow in build-fuzz/fuzz/corpus
#
# A finding is kept as build-fuzz/fuzz/artifacts/<program>-crash-<hash> (or
# -timeout-, -oom-, -leak-) with the target's log beside it; replay it with
#     build-fuzz/fuzz/fuzz_<program> build-fuzz/fuzz/artifacts/<program>-crash-<hash>
set -euo pipefail

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: fuzz/run.sh [seconds-per-target]" >&2
    exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all

out=$root/build-fuzz/fuzz
rm -rf "$out/logs"
mkdir -p "$out/logs" "$out/artifacts" "$out/corpus"
"$out/zx_fuzz_seeds" "$out/corpus"

programs=(parfix caslist hdrlist dsklist blkjoin blksplit rawwrap dskwrap rawstrip)
declare -A pids
for program in "${programs[@]}"; do
    "$out/fuzz_$program" "$out/corpus/$program" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$program-" \
        >"$out/logs/$program.log" 2>&1 &
    pids[$program]=$!
done

failed=0
passedTargets=0
failedTargets=0
printf '\n%-10s %12s  %s\n' program executions result
for program in "${programs[@]}"; do
    status=0
    wait "${pids[$program]}" || status=$?
    log=$out/logs/$program.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ] && [ -n "$runs" ]; then
        result=ok
        passedTargets=$((passedTargets + 1))
    else
        result="FAILED (status $status, log $log)"
        failed=1
        failedTargets=$((failedTargets + 1))
    fi
    printf '%-10s %12s  %s\n' "$program" "${runs:-?}" "$result"
done
echo "fuzz: $passedTargets passed, $failedTargets failed"

if [ "$failed" -ne 0 ]; then
    for program in "${programs[@]}"; do
        log=$out/logs/$program.log
        if grep -q -e '^==[0-9]*==ERROR' -e '^\*\*\* ' -e 'Test unit written' "$log"; then
            echo
            echo "---- $program ($log)"
            grep -e '^==[0-9]*==ERROR' -e '^\*\*\* ' -e 'SUMMARY' -e 'Test unit written' \
                -e 'runtime error' "$log" | head -n 20
        fi
    done
    exit 1
fi
