#!/usr/bin/env bash
# The suite against the read limit (cat) and a peer lister (tzxlist):
#   bench/run.sh [RUNS]      (default 5 runs after a warm-up)
# Builds the release preset, generates the inputs in a temporary folder and
# prints one table: median seconds, peak resident memory, and the ratios
# that the targets are stated in.
set -euo pipefail
runs=${1:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bin=$top/build/bin

if ! command -v tzxlist >/dev/null; then
    if [ "$(id -u)" = 0 ] && apt-get install -y -qq fuse-emulator-utils >/dev/null 2>&1; then
        echo "installed fuse-emulator-utils for tzxlist"
    else
        echo "tzxlist is not available (fuse-emulator-utils not installed): peer columns left out"
    fi
fi
peer=$(command -v tzxlist || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "generating inputs in $work ..."
(cd "$work" && "$bin/bench_inputs")
mkdir -p "$work/out" "$work/split"
# blkjoin reads what blksplit writes: make those inputs once.
(cd "$work/split" && "$bin/blksplit" ../big.tap >/dev/null) || true

m() { MEASURE_EMPTY="$work/out" "$bin/bench_measure" "$runs" "$@"; }

printf '\n%-34s %10s %9s %10s %10s\n' "run" "median s" "peak KB" "vs cat" "vs tzxlist"
row() { # name, dir, cat-command, peer-command or "", command...
    local name=$1 dir=$2 catcmd=$3 peercmd=$4
    shift 4
    read -r t kb < <(m "$dir" "$@")
    read -r tc _ < <(m "$dir" bash -c "$catcmd")
    local vpeer="-"
    if [ -n "$peer" ] && [ -n "$peercmd" ]; then
        read -r tp _ < <(m "$dir" bash -c "$peercmd")
        vpeer=$(awk -v a="$tp" -v b="$t" 'BEGIN { printf "%.2fx", a / b }')
    fi
    printf '%-34s %10.4f %9d %9s %10s\n' "$name" "$t" "$kb" \
        "$(awk -v a="$t" -v b="$tc" 'BEGIN { printf "%.2f", a / b }')" "$vpeer"
}

W=$work
row "caslist big"            $W "cat big.tap >/dev/null"  "tzxlist big.tap >/dev/null"  "$bin/caslist" big.tap
row "caslist -p big"         $W "cat big.tap >/dev/null"  "tzxlist big.tap >/dev/null"  "$bin/caslist" -p big.tap
row "caslist -p big10"       $W "cat big10.tap >/dev/null" ""                           "$bin/caslist" -p big10.tap
row "parfix -s big"          $W "cat big.tap >/dev/null"  ""                            "$bin/parfix" -s big.tap
row "parfix -s big10"        $W "cat big10.tap >/dev/null" ""                           "$bin/parfix" -s big10.tap
row "caslist tiny"           $W "cat tiny.tap >/dev/null" "tzxlist tiny.tap >/dev/null" "$bin/caslist" tiny.tap
row "caslist -p tiny"        $W "cat tiny.tap >/dev/null" "tzxlist tiny.tap >/dev/null" "$bin/caslist" -p tiny.tap
row "parfix -s tiny"         $W "cat tiny.tap >/dev/null" ""                            "$bin/parfix" -s tiny.tap
row "caslist many"           $W "cat many/*.tap >/dev/null" "tzxlist many/*.tap >/dev/null" "$bin/caslist" 'many/*.tap'
row "caslist -p many"        $W "cat many/*.tap >/dev/null" "tzxlist many/*.tap >/dev/null" "$bin/caslist" -p 'many/*.tap'
row "blksplit big (empty folder)" $W/out "cat ../big.tap >/dev/null" ""                  "$bin/blksplit" ../big.tap
row "blkjoin split big"      $W/split "cat *.000 >/dev/null" ""                         "$bin/blkjoin" -o ../out/joined '*.000'
row "hdrlist -p many"        $W "cat many/*.000 >/dev/null" ""                          "$bin/hdrlist" -p 'many/*.000'
row "dskwrap many"           $W/out "cat ../many/*.000 >/dev/null" ""                   "$bin/dskwrap" '../many/*.000'
row "rawstrip many"          $W/out "cat ../many/*.000 >/dev/null" ""                   "$bin/rawstrip" '../many/*.000'
printf '\n%s, %s cores, %s runs each after a warm-up\n' "$(date -u +%Y-%m-%d)" "$(nproc)" "$runs"
