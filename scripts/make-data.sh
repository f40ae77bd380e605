#!/usr/bin/env bash
# Makes the base job database Data/Harnet.db in a program folder when it is
# missing. The programs never create it themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program_folder=${1:?usage: make-data.sh PROGRAM_FOLDER}
schema="$here/data/schema.sql"
target="$program_folder/Data/Harnet.db"
[ -f "$schema" ] || { echo "the schema is missing: $schema" >&2; exit 1; }
[ -e "$target" ] && exit 0
mkdir -p "$program_folder/Data"
# Built under a temporary name, so that a failed run leaves no half-made
# database that the programs would then take for a whole one.
rm -f "$target.tmp"
(umask 077 && sqlite3 -bail "$target.tmp" < "$schema" && mv "$target.tmp" "$target") || {
  rm -f "$target.tmp"
  exit 1
}
echo "Made $target"
