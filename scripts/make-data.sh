#!/usr/bin/env bash
# Makes the base job database Data/Harnet.db in a program folder when it is
# missing. The programs never create it themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program_folder=${1:?usage: make-data.sh PROGRAM_FOLDER}
schema="$here/data/schema.sql"
target="$program_folder/Data/Harnet.db"
[ -f "$schema" ] || { echo "no schema yet: $schema"; exit 0; }
[ -e "$target" ] && exit 0
mkdir -p "$program_folder/Data"
(umask 077 && sqlite3 "$target.tmp" < "$schema" && mv "$target.tmp" "$target")
echo "Made $target"
