#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite against the limit of this machine for the same work, and against
# cat and a peer lister (tzxlist):
#
#   bench/run.sh [RUNS]        RUNS rounds after a warm-up, 5 at the least
#
# The limit is measured, not assumed: bench/probes.cpp is the least a program
# can do for each workload (the same read pattern, the same bytes written, the
# same opens and creates, and nothing else), and every row shows the program's
# time as a ratio to its probe.
#
# ZX_BENCH_SKIP leaves rows out: "blksplit|many,caslist -p|tiny" (program
# and input as the table shows them). ZX_BUILD_DIR names the build folder
# (default build/, configured with the default preset when it is not there
# yet; another folder that is not configured yet gets a Release build). Only
# the programs and the bench helpers are built. The inputs are generated in a
# temporary folder, the same bytes on every run, and removed at the end. Every
# command runs as a whole process with its output on /dev/null, after the file
# system was synced (no run pays for the writeback or the discards of the one
# before); each row's program, its probe, cat on the same input and (for a
# lister) tzxlist on the same input take turns within each round, so that they
# share the moments of a busy machine. The table shows median seconds and peak
# resident memory; the ratios are what counts.
set -euo pipefail
runs=${1:-5}
if ! [[ $runs =~ ^[0-9]+$ ]] || ((runs < 5)); then
    echo "usage: bench/run.sh [RUNS]   (RUNS at least 5)" >&2
    exit 1
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZX_BUILD_DIR:-$top/build}
case $build in /*) ;; *) build=$top/$build ;; esac

if [ ! -f "$build/CMakeCache.txt" ]; then
    if [ "$build" = "$top/build" ]; then
        (cd "$top" && cmake --preset default >/dev/null)
    else
        cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
fi
if grep -q '^ZX_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
    echo "bench/run.sh: $build is configured without the tests (ZX_TESTS=OFF), whose" \
        "runner bench_measure uses" >&2
    exit 1
fi
cmake --build "$build" -j"$(nproc)" --target bench_inputs bench_measure bench_probe \
    caslist parfix blksplit blkjoin hdrlist dskwrap rawstrip >/dev/null
bin=$build/bin
buildType=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

# The peer: Debian's fuse-emulator-utils.
if ! command -v tzxlist >/dev/null; then
    installPeer() {
        apt-get install -y -qq fuse-emulator-utils >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq fuse-emulator-utils >/dev/null 2>&1; }
    }
    if [ "$(id -u)" = 0 ] && installPeer; then
        echo "installed fuse-emulator-utils for tzxlist"
    elif [ "$(id -u)" != 0 ] && command -v sudo >/dev/null && sudo -n true 2>/dev/null &&
        sudo -n apt-get install -y -qq fuse-emulator-utils >/dev/null 2>&1; then
        echo "installed fuse-emulator-utils for tzxlist"
    else
        echo "tzxlist is not available and could not be installed (apt-get install" \
            "fuse-emulator-utils needs root and a package source): its columns stay empty"
    fi
fi
peer=$(command -v tzxlist || true)
[ -n "$peer" ] && echo "peer: $peer ($(dpkg-query -W -f='fuse-emulator-utils ${Version}' \
    fuse-emulator-utils 2>/dev/null || echo 'version unknown'))"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "generating the inputs in $work ..."
(cd "$work" && "$bin/bench_inputs")
# blkjoin and hdrlist also read what blksplit writes.
for input in big big10 many; do
    mkdir -p "$work/split/$input"
    pattern=../../$input.tap
    [ $input = many ] && pattern='../../many/*.tap'
    (cd "$work/split/$input" && "$bin/blksplit" "$pattern" >/dev/null) || true
done
mkdir -p "$work/out" "$work/kept"

results=$work/results
: >"$results"
probe=("$bin/bench_probe")
# row NAME INPUT DIR EMPTY PEER FILES PROBE -- COMMAND...: DIR is where the
# commands run, EMPTY (or "") the folder emptied before every run, PEER "peer"
# when tzxlist lists the same input, FILES what cat and tzxlist are given
# (relative to DIR, the same paths the program opens; "-" for no cat), PROBE the probe's
# arguments as one word ("-" for none; run through the shell when they hold a
# wildcard). FILES with a wildcard are given the way a shell runs
# "cat many/*.tap": the shell's expansion of the wildcard is part of the run,
# as the program's own directory search is part of its run; tzxlist is then
# also timed on the expanded list alone (the last field of the results line).
row() {
    local name=$1 input=$2 dir=$3 empty=$4 withPeer=$5 glob=$6 probeArgs=$7
    shift 8
    if [[ ",${ZX_BENCH_SKIP:-}," == *",$name|$input,"* ]]; then
        printf '%-12s %-11s (left out: ZX_BENCH_SKIP)\n' "$name" "$input"
        return
    fi
    local -a cmd=("$@") lines files catCmd peerCmd probeCmd
    if [[ $glob == *[*?]* ]]; then
        # shellcheck disable=SC2086 # the glob is meant to expand here
        mapfile -d '' files < <(cd "$dir" && printf '%s\0' $glob)
        catCmd=(bash -c "exec cat $glob")
        peerCmd=(bash -c "exec $peer $glob" -- "$peer" "${files[@]}")
    else
        catCmd=(cat "$glob")
        peerCmd=("$peer" "$glob")
    fi
    local -a all=("${cmd[@]}")
    [ "$glob" != - ] && all+=(-- "${catCmd[@]}")
    if [ "$probeArgs" != - ]; then
        if [[ $probeArgs == *[*?]* ]]; then
            probeCmd=(bash -c "exec ${probe[*]} $probeArgs")
        else
            # shellcheck disable=SC2206 # the probe's arguments are words
            probeCmd=("${probe[@]}" $probeArgs)
        fi
        all+=(-- "${probeCmd[@]}")
    fi
    if [ "$withPeer" = peer ] && [ -n "$peer" ]; then
        all+=(-- "${peerCmd[@]}")
    fi
    mapfile -t lines < <(MEASURE_EMPTY=$empty "$bin/bench_measure" "$runs" "$dir" "${all[@]}")
    if [ ${#lines[@]} -eq 0 ]; then
        echo "$name on $input: the measurement failed" >&2
        return
    fi
    local next=1 t kb kbMedian tc=- vc=- tprobe=- vprobe=- tp=- vp=- vpList=-
    read -r t kb kbMedian <<<"${lines[0]}"
    if [ "$glob" != - ]; then
        read -r tc _ <<<"${lines[$next]}"
        vc=$(awk -v a="$t" -v b="$tc" 'BEGIN { printf "%.2f", a / b }')
        next=$((next + 1))
    fi
    if [ "$probeArgs" != - ]; then
        read -r tprobe _ <<<"${lines[$next]}"
        vprobe=$(awk -v a="$t" -v b="$tprobe" 'BEGIN { printf "%.2f", a / b }')
        next=$((next + 1))
    fi
    if [ ${#lines[@]} -gt $next ]; then
        read -r tp _ <<<"${lines[$next]}"
        vp=$(awk -v a="$tp" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
        vpList=$vp
    fi
    if [ ${#lines[@]} -gt $((next + 1)) ]; then
        read -r tpList _ <<<"${lines[$((next + 1))]}"
        vpList=$(awk -v a="$tpList" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
    fi
    printf '%-12s %-11s %9.4f %7d %7d %9s %7s %9s %6s %9s %7s\n' "$name" "$input" "$t" \
        "$kb" "$kbMedian" "$tprobe" "$vprobe" "$tc" "$vc" "$tp" "$vp"
    echo "$name|$input|$t|$kb|$vc|$vp|$kbMedian|$vpList|$vprobe" >>"$results"
}

W=$work
O=$work/out
printf '\n%-12s %-11s %9s %7s %7s %9s %7s %9s %6s %9s %7s\n' program input "median s" \
    "peak KB" "median" "probe s" "x probe" "cat s" "x cat" "tzxlist s" speedup
for input in big big10 tiny; do
    listProbe="skip $input.tap"
    [ $input = tiny ] && listProbe="rows $input.tap"
    row caslist "$input" "$W" "" peer "$input.tap" "$listProbe" -- "$bin/caslist" "$input.tap"
    tinyProbe=-
    [ $input = tiny ] && tinyProbe="rows $input.tap"
    row "caslist -p" "$input" "$W" "" peer "$input.tap" "$tinyProbe" -- \
        "$bin/caslist" -p "$input.tap"
    row "parfix -s" "$input" "$W" "" - "$input.tap" "$tinyProbe" -- \
        "$bin/parfix" -s "$input.tap"
done
manyProbe="open-read many .tap 1"
row caslist many "$W" "" peer 'many/*.tap' "$manyProbe" -- "$bin/caslist" 'many/*.tap'
row "caslist -p" many "$W" "" peer 'many/*.tap' "$manyProbe" -- "$bin/caslist" -p 'many/*.tap'
row "parfix -s" many "$W" "" - 'many/*.tap' "$manyProbe" -- "$bin/parfix" -s 'many/*.tap'
for input in big big10 h900 h5000; do
    row blksplit "$input" "$O" "$O" - "../$input.tap" "split ../$input.tap" -- \
        "$bin/blksplit" "../$input.tap"
done
row blksplit many "$O" "$O" - '../many/*.tap' 'split ../many/*.tap' -- \
    "$bin/blksplit" '../many/*.tap'
for input in big big10; do
    row blkjoin "split $input" "$W/split/$input" "$O" - '*' - -- \
        "$bin/blkjoin" -o ../../out/joined '*.*'
done
row blkjoin "split many" "$W/split/many" "$O" - '*' "open-read . any 2 ../../out/probe.TAP" -- \
    "$bin/blkjoin" -o ../../out/joined '*.*'
# The same with the output already there (kept/ is never emptied).
row blkjoin "over a tape" "$W/split/many" "" - '*' "open-read . any 2 ../../kept/probe.TAP" -- \
    "$bin/blkjoin" -o ../../kept/joined '*.*'
row "hdrlist -p" many "$W" "" - 'many/*.000' "open-read many .000 1" -- \
    "$bin/hdrlist" -p 'many/*.000'
for input in big big10; do
    row "hdrlist -p" "split $input" "$W" "" - "split/$input/*" - -- \
        "$bin/hdrlist" -p "split/$input/*.*"
done
row dskwrap many "$O" "$O" - '../many/*.000' "convert ../many .000" -- \
    "$bin/dskwrap" '../many/*.000'
row rawstrip many "$O" "$O" - '../many/*.000' "convert ../many .000" -- \
    "$bin/rawstrip" '../many/*.000'
# Memory over 200,000 matched names (fewer rounds: each run opens 200,000 files).
fullRuns=$runs
runs=3
row caslist huge "$W" "" - - "open-read huge .tap 1" -- "$bin/caslist" 'huge/*.tap'
row blkjoin huge "$W" "$O" - - "open-read huge .000 2 out/probe.TAP" -- \
    "$bin/blkjoin" -o out/joined 'huge/*.000'
runs=$fullRuns

printf '\n%s, %s cores, %s build, %s runs each after a warm-up (3 on huge)\n' \
    "$(date -u +%Y-%m-%d)" "$(nproc)" "${buildType:-default}" "$runs"
cat <<'NOTE'
peak KB: the largest peak resident memory of the runs; median: their median.
x probe: time over the probe's, the least a program can do for the same work
(bench/probes.cpp): skip reads one page per header and no body, rows writes
the same rows through one 64 KiB buffer, open-read opens, fstats, reads and
closes the same files (and writes the joined bytes), split and convert write
every output in one write; each output is kept as the programs keep theirs:
written with no name, one syncfs per batch of up to 64, the names made (a
replaced tape by an exchange), one fsync of the folder. x cat: time over
cat's on the same input; speedup: tzxlist's time over ours. On many, cat and
tzxlist run as a shell runs "tzxlist many/*.tap", the shell expanding the
wildcard as the programs' own directory search does.
h900, h5000: tapes of 900 and 5,000 headerless blocks; only 1,000 numbered
names exist for them, so the 5,000 give 1,000 outputs and 4,000 refusals.
over a tape: the joiner replacing the tape it wrote in the round before.
huge: 200,000 TAP and 200,000 000 files in one folder.
split big: the 3050 000 files blksplit makes of big (65,553 bytes each); the
joiner refuses inputs above 65,533 bytes, so its rows on them time its testing
pass alone. blksplit is not run on tiny: its 2,000,000 headerless blocks would
need far more than the 1000 numbered names headless.000 to headless.999.
NOTE

# The targets.
awk -F'|' '
function verdict(ok) { if (!ok) missed++; return ok ? "met" : "MISSED" }
{ k = $1 "|" $2; t[k] = $3; kb[k] = $4; vc[k] = $5; vp[k] = $6
  mkb[k] = $7; vpList[k] = $8; vprobe[k] = $9
  if ($2 != "huge" && $4 > maxKb) { maxKb = $4; maxAt = $1 " on " $2 } }
END {
    print "\ntargets:"
    split("caslist|big,caslist|tiny,blkjoin|split many,blkjoin|over a tape,blksplit|big", near, ",")
    for (i = 1; i in near; i++) {
        k = near[i]; split(k, p, "|")
        printf "  %-34s %6.2f x probe    (at most 1.3)   %s\n", p[1] " on " p[2], vprobe[k], verdict(vprobe[k] <= 1.3)
    }
    printf "  %-34s %6.2f x probe    (at most 1.5)   %s\n", "blksplit on h900", vprobe["blksplit|h900"], verdict(vprobe["blksplit|h900"] <= 1.5)
    printf "  %-34s %6.2f x h900     (below 5)       %s\n", "blksplit on h5000", t["blksplit|h5000"] / t["blksplit|h900"], verdict(t["blksplit|h5000"] < 5 * t["blksplit|h900"])
    split("caslist -p|big,parfix -s|big", reads, ",")
    for (i = 1; i in reads; i++) {
        k = reads[i]; split(k, p, "|")
        printf "  %-34s %6.2f x cat      (at most 1.2)   %s\n", p[1] " on " p[2], vc[k], verdict(vc[k] <= 1.2)
    }
    if (vp["caslist|tiny"] == "-" || vp["caslist|many"] == "-") {
        print "  the targets against tzxlist: not measured (no tzxlist)"; missed++
    } else {
        printf "  %-34s %6.2f x faster  (at least 5)    %s\n", "caslist on tiny than tzxlist", vp["caslist|tiny"], verdict(vp["caslist|tiny"] >= 5)
        printf "  %-34s %6.2f x faster  (at least 1.5)  %s\n", "caslist on many than tzxlist", vp["caslist|many"], verdict(vp["caslist|many"] >= 1.5)
        printf "  %-34s %6.2f x faster  (tzxlist given the expanded list, no shell)\n", "", vpList["caslist|many"]
    }
    # At most 20,000 names match in one run outside huge: under 4 MB plus 16
    # bytes per name.
    manyLimit = 4096 + int(16 * 20000 / 1024)
    printf "  %-34s %6d KB        (below %d)    %s\n", "largest peak (" maxAt ")", maxKb, manyLimit, verdict(maxKb < manyLimit)
    # 200,000 names: under 4 MB plus 16 bytes per name.
    limit = 4096 + 16 * 200000 / 1024
    split("caslist|huge,blkjoin|huge", names, ",")
    for (i = 1; i in names; i++) {
        k = names[i]; split(k, p, "|")
        printf "  %-34s %6d KB        (below %d)    %s\n", p[1] " on 200,000 files", kb[k], limit, verdict(kb[k] < limit)
    }
    # The same memory on big as on a tenth of it: the medians of the peaks
    # within 64 pages. The peak of one program on one input varies from run to
    # run by up to a few hundred KB of shared-library pages that the kernel
    # maps ahead or not, as the page cache holds them; a program that kept 100
    # bytes per block would show 300 KB more on big.
    for (k in mkb) {
        split(k, p, "|")
        tenth = p[1] "|" p[2] "10"
        if (p[2] == "big" && (tenth in mkb)) {
            d = mkb[k] - mkb[tenth]
            printf "  %-34s %6d KB, %d KB on a tenth    %s\n", p[1] " on big (medians)", mkb[k], mkb[tenth], verdict(d <= 256 && d >= -256)
        }
    }
    print missed ? "\n" missed " target(s) missed" : "\nevery target met"
}' "$results"
