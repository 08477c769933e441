#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suite against the read limit (cat) and against a peer lister (tzxlist):
#
#   bench/run.sh [RUNS]        RUNS rounds after a warm-up, 5 at the least
#
# ZX_BUILD_DIR names the build folder (default build/, configured with the
# default preset when it is not there yet; another folder that is not
# configured yet gets a Release build). Only the programs and the two bench
# helpers are built. The inputs are generated in a temporary folder, the same
# bytes on every run, and removed at the end. Every command runs as a whole
# process with its output on /dev/null; each row's program, cat on the same
# input and (for the lister) tzxlist on the same input take turns within each
# round, so that they share the moments of a busy machine. The table shows
# median seconds and peak resident memory; the ratios are what counts.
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
cmake --build "$build" -j"$(nproc)" --target bench_inputs bench_measure \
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
mkdir -p "$work/out"

results=$work/results
: >"$results"
# row NAME INPUT DIR EMPTY PEER FILES -- COMMAND...: DIR is where the commands
# run, EMPTY (or "") the folder emptied before every run, PEER "peer" when
# tzxlist lists the same input, FILES what cat and tzxlist are given (relative
# to DIR, the same paths the program opens). FILES with a wildcard are given
# the way a shell runs "cat many/*.tap": the shell's expansion of the wildcard
# is part of the run, as the program's own directory search is part of its
# run; tzxlist is then also timed on the expanded list alone (the last field
# of the results line).
row() {
    local name=$1 input=$2 dir=$3 empty=$4 withPeer=$5 glob=$6
    shift 7
    local -a cmd=("$@") lines files catCmd peerCmd
    if [[ $glob == *[*?]* ]]; then
        # shellcheck disable=SC2086 # the glob is meant to expand here
        mapfile -d '' files < <(cd "$dir" && printf '%s\0' $glob)
        catCmd=(bash -c "exec cat $glob")
        peerCmd=(bash -c "exec $peer $glob" -- "$peer" "${files[@]}")
    else
        catCmd=(cat "$glob")
        peerCmd=("$peer" "$glob")
    fi
    local -a all=("${cmd[@]}" -- "${catCmd[@]}")
    if [ "$withPeer" = peer ] && [ -n "$peer" ]; then
        all+=(-- "${peerCmd[@]}")
    fi
    mapfile -t lines < <(MEASURE_EMPTY=$empty "$bin/bench_measure" "$runs" "$dir" "${all[@]}")
    read -r t kb kbMedian <<<"${lines[0]}"
    read -r tc _ <<<"${lines[1]}"
    local tp=- vp=- vpList=-
    if [ ${#lines[@]} -gt 2 ]; then
        read -r tp _ <<<"${lines[2]}"
        vp=$(awk -v a="$tp" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
        vpList=$vp
    fi
    if [ ${#lines[@]} -gt 3 ]; then
        read -r tpList _ <<<"${lines[3]}"
        vpList=$(awk -v a="$tpList" -v b="$t" 'BEGIN { printf "%.2f", a / b }')
    fi
    local vc
    vc=$(awk -v a="$t" -v b="$tc" 'BEGIN { printf "%.2f", a / b }')
    printf '%-12s %-11s %9.4f %7d %7d %9.4f %6s %9s %7s\n' "$name" "$input" "$t" "$kb" \
        "$kbMedian" "$tc" "$vc" "$tp" "$vp"
    echo "$name|$input|$t|$kb|$vc|$vp|$kbMedian|$vpList" >>"$results"
}

W=$work
O=$work/out
printf '\n%-12s %-11s %9s %7s %7s %9s %6s %9s %7s\n' program input "median s" "peak KB" \
    "median" "cat s" "x cat" "tzxlist s" speedup
for input in big big10 tiny; do
    row caslist "$input" "$W" "" peer "$input.tap" -- "$bin/caslist" "$input.tap"
    row "caslist -p" "$input" "$W" "" peer "$input.tap" -- "$bin/caslist" -p "$input.tap"
    row "parfix -s" "$input" "$W" "" - "$input.tap" -- "$bin/parfix" -s "$input.tap"
done
row caslist many "$W" "" peer 'many/*.tap' -- "$bin/caslist" 'many/*.tap'
row "caslist -p" many "$W" "" peer 'many/*.tap' -- "$bin/caslist" -p 'many/*.tap'
row "parfix -s" many "$W" "" - 'many/*.tap' -- "$bin/parfix" -s 'many/*.tap'
for input in big big10; do
    row blksplit "$input" "$O" "$O" - "../$input.tap" -- "$bin/blksplit" "../$input.tap"
done
row blksplit many "$O" "$O" - '../many/*.tap' -- "$bin/blksplit" '../many/*.tap'
for input in big big10 many; do
    row blkjoin "split $input" "$W/split/$input" "$O" - '*' -- \
        "$bin/blkjoin" -o ../../out/joined '*.*'
done
row "hdrlist -p" many "$W" "" - 'many/*.000' -- "$bin/hdrlist" -p 'many/*.000'
for input in big big10; do
    row "hdrlist -p" "split $input" "$W" "" - "split/$input/*" -- \
        "$bin/hdrlist" -p "split/$input/*.*"
done
row dskwrap many "$O" "$O" - '../many/*.000' -- "$bin/dskwrap" '../many/*.000'
row rawstrip many "$O" "$O" - '../many/*.000' -- "$bin/rawstrip" '../many/*.000'

printf '\n%s, %s cores, %s build, %s runs each after a warm-up\n' "$(date -u +%Y-%m-%d)" \
    "$(nproc)" "${buildType:-default}" "$runs"
cat <<'NOTE'
peak KB: the largest peak resident memory of the runs; median: their median.
x cat: time over cat's on the same input; speedup: tzxlist's time over ours.
On many, cat and tzxlist run as a shell runs "tzxlist many/*.tap", the shell
expanding the wildcard as the programs' own directory search does.
split big: the 3050 000 files blksplit makes of big (65,553 bytes each); the
joiner refuses inputs above 65,533 bytes, so its rows on them time its testing
pass alone. blksplit is not run on tiny: its 2,000,000 headerless blocks would
need far more than the 1000 numbered names headless.000 to headless.999.
NOTE

# The targets.
awk -F'|' '
function verdict(ok) { if (!ok) missed++; return ok ? "met" : "MISSED" }
{ t[$1 "|" $2] = $3; kb[$1 "|" $2] = $4; vc[$1 "|" $2] = $5; vp[$1 "|" $2] = $6
  mkb[$1 "|" $2] = $7; vpList[$1 "|" $2] = $8
  if ($4 > maxKb) { maxKb = $4; maxAt = $1 " on " $2 } }
END {
    print "\ntargets:"
    split("caslist -p|big,parfix -s|big", reads, ",")
    for (i = 1; i in reads; i++) {
        k = reads[i]; split(k, p, "|")
        printf "  %-34s %6.2f x cat      (at most 1.5)   %s\n", p[1] " on " p[2], vc[k], verdict(vc[k] <= 1.5)
    }
    if (vp["caslist|tiny"] == "-" || vp["caslist|many"] == "-") {
        print "  the targets against tzxlist: not measured (no tzxlist)"; missed++
    } else {
        printf "  %-34s %6.2f x faster  (at least 5)    %s\n", "caslist on tiny than tzxlist", vp["caslist|tiny"], verdict(vp["caslist|tiny"] >= 5)
        printf "  %-34s %6.2f x faster  (at least 1.5)  %s\n", "caslist on many than tzxlist", vp["caslist|many"], verdict(vp["caslist|many"] >= 1.5)
        printf "  %-34s %6.2f x faster  (tzxlist given the expanded list, no shell)\n", "", vpList["caslist|many"]
    }
    printf "  %-34s %6d KB        (below 4096)    %s\n", "largest peak (" maxAt ")", maxKb, verdict(maxKb < 4096)
    # The same memory on big as on a tenth of it: the medians of the peaks
    # within 16 pages. The peak of one program on one input varies from run to
    # run by up to a few hundred KB of shared-library pages that the kernel
    # maps ahead or not, as the page cache holds them; a program that kept 12
    # bytes per block would show 64 KB more on big.
    for (k in mkb) {
        split(k, p, "|")
        tenth = p[1] "|" p[2] "10"
        if (p[2] == "big" && (tenth in mkb)) {
            d = mkb[k] - mkb[tenth]
            printf "  %-34s %6d KB, %d KB on a tenth    %s\n", p[1] " on big (medians)", mkb[k], mkb[tenth], verdict(d <= 64 && d >= -64)
        }
    }
    # Over many files, memory grows only by the sorted list of the names found.
    for (k in mkb) {
        split(k, p, "|")
        tenth = p[1] "|" p[2] "10"
        if (p[2] == "split big" && (tenth in mkb))
            printf "  %-34s %6d KB, %d KB on a tenth (3050 and 305 files: %.0f bytes more per file)\n", p[1] " on split big", mkb[k], mkb[tenth], (mkb[k] - mkb[tenth]) * 1024 / 2745
    }
    print missed ? "\n" missed " target(s) missed" : "\nevery target met"
}' "$results"
