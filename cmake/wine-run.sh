#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine: wine-run.sh program.exe [arguments].
#
# The Wine prefix is ZX_WINEPREFIX (default: zx-wine-<uid> in the temporary
# folder), made on first use. A wineserver that stays up between programs
# (persistent for ZX_WINESERVER_SECONDS, default 600, after the last one
# ends) makes each run take a few hundredths of a second instead of a second.
set -euo pipefail

export WINEPREFIX=${ZX_WINEPREFIX:-${TMPDIR:-/tmp}/zx-wine-$(id -u)}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer on first use
wine=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)

mkdir -p "$WINEPREFIX"
# Only one of several tests started at once makes the prefix and starts the
# server (which fails when one runs already) and Wine's services; the others
# wait for it. Neither the server nor the services, which live on, get the
# lock or the test's output, which would keep the test from ending.
{
    flock 9
    if wineserver -p"${ZX_WINESERVER_SECONDS:-600}" >/dev/null 2>&1 9>&-; then
        "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
        # As on Windows, a name starting with '.' is not hidden.
        "$wine" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null >/dev/null 2>&1 9>&- || true
    fi
} 9>"$WINEPREFIX/.zx-lock"

exec "$wine" "$@"
