#!/bin/sh
# Starts the workstation from a desktop menu: the program works in its
# workspace directory (SET.DBF there, the tables in DATA/), so this goes to
# $XDG_DATA_HOME/orvex/workspace (else ~/.local/share/orvex/workspace),
# lays out an empty one with orvex-mkdata the first time, and runs orvex.
# ORVEX_WORKSPACE names another workspace.
set -eu
here=$(dirname "$(readlink -f "$0")")
workspace=${ORVEX_WORKSPACE:-${XDG_DATA_HOME:-$HOME/.local/share}/orvex/workspace}
if [ ! -f "$workspace/SET.DBF" ]; then
  mkdir -p "$(dirname "$workspace")"
  "$here/orvex-mkdata" --force "$workspace" >/dev/null
fi
cd "$workspace"
exec "$here/orvex" "$@"
