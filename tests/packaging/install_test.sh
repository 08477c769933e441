#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks what arrived there.
# Usage: install_test.sh CMAKE BUILD_DIR TOOL...
set -uo pipefail
cmake=$1
build=$2
shift 2
source "$(dirname "$0")/check_tree.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cmake" --install "$build" --prefix "$work/prefix" > "$work/log" 2>&1; then
    echo "cmake --install failed:"
    cat "$work/log"
    exit 1
fi
check_tree "$work/prefix" "$@"
