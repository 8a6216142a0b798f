#!/bin/sh
# Starts the workstation from a desktop menu: the program works in its
# workspace directory (SET.DBF there, the tables in DATA/), so this goes to
# $XDG_DATA_HOME/orvex/workspace (else ~/.local/share/orvex/workspace),
# lays out an empty one with orvex-mkdata the first time, and runs orvex.
# ORVEX_WORKSPACE names another workspace.
set -eu
here=$(dirname "$(readlink -f "$0")")
workspace=${ORVEX_WORKSPACE:-${XDG_DATA_HOME:-$HOME/.local/share}/orvex/workspace}
# The program finds its files in any letter case (a workspace copied from
# another system may hold set.dbf), so the test here does the same.
has_file() {  # has_file DIR NAME
  [ -d "$1" ] && find "$1" -maxdepth 1 -iname "$2" -print -quit | grep -q .
}
if ! has_file "$workspace" SET.DBF; then
  # A new layout replaces the tables: never over a register that exists.
  if has_file "$workspace/DATA" plat.dbf; then
    echo "orvex-launch: $workspace holds tables in DATA/ but no SET.DBF; restore SET.DBF or choose another workspace (ORVEX_WORKSPACE)" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$workspace")"
  "$here/orvex-mkdata" --force "$workspace" >/dev/null
fi
cd "$workspace"
exec "$here/orvex" "$@"
