#!/usr/bin/env bash
# A restore of 10,000 small files (1 to 4 KiB of text, 100 to a folder)
# through the real restore wizard, against "unzip -q" of the same archive.
# comhost calls the wizard library by its class id, as the console does,
# and presses through its pages as a user would: Start, "Restore all files
# to the selected directory", Browse (answered with a fresh folder), Next,
# Restore (answered Yes), with the window on Qt's offscreen platform. The
# wizard's time is the whole program's, from loading the library to the
# window closing; the Restore press alone is printed beside it, and the
# processor time (user and system) of both sides, which other work on the
# machine stretches less than their wall time. Each side runs three times,
# in turns, into a fresh folder; the best time counts (goal: at most 2.0).
#
#   bench/restore_wizard_vs_unzip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
# RESTORE_FILES sets another number of files.
. "$(dirname "$0")/lib.sh" "$@"
cmake -S "$here" -B "$build" -DHARNET_GUI=ON >/dev/null
cmake --build "$build" --target comhost Sorvane >/dev/null
bin="$(cd "$build" && pwd)/bin"
count=${RESTORE_FILES:-10000}

echo "Making $count files"
make_small_files "$work/tree" "$count"
(cd "$work" && zip -r -6 -q archive.vmq tree)
rm -rf "$work/tree"
entries=$(unzip -Z1 "$work/archive.vmq" | wc -l)
echo "archive: $(stat -c %s "$work/archive.vmq") bytes, $entries entries (files and their folders)"

export QT_QPA_PLATFORM=offscreen HARNET_REGISTRY="$work/registry.reg" \
  XDG_CONFIG_HOME="$work/config"
"$bin/comhost" register "$bin/Sorvane.so"
printf 'folder: %s\nYes\n' "$work/ours" >"$work/answers"
wizard=("$bin/comhost" sorvane --archive "$work/archive.vmq" --job-id bench
  --answers "$work/answers" --press cbStart,rbSelectedDir,cbBrowse,cbMainNext,cbRestore)
machine

# timed COMMAND...: runs COMMAND and prints "wall cpu" in seconds, cpu being
# user and system time together (its output stays in $work/output).
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >"$work/output" 2>"$work/stderr" ||
    { echo "failed: $*" >&2; cat "$work/stderr" >&2; return 1; }
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time"
}
best() {  # the smallest value of field $1 of the lines given
  sort -n -k "$1" | head -n 1 | cut -d' ' -f "$1"
}
for round in 1 2 3; do
  rm -rf "$work/ours" "$work/unzip"
  mkdir -p "$work/ours" "$work/unzip"
  sync
  timed "${wizard[@]}" >>"$work/wizard.times"
  grep -q "^STATE gridFiles rows=$entries restored=$entries warnings=0 errors=0$" "$work/output" ||
    { echo "the wizard did not restore every file:" >&2; cat "$work/output" >&2; exit 1; }
  sed -n 's/^PRESSED cbRestore seconds=//p' "$work/output" >>"$work/press.times"
  sync
  timed unzip -q -o "$work/archive.vmq" -d "$work/unzip" >>"$work/unzip.times"
done
diff -r "$work/unzip" "$work/ours" >/dev/null && check=same || check=DIFFERENT
wizard_s=$(best 1 <"$work/wizard.times")
wizard_cpu=$(best 2 <"$work/wizard.times")
press_s=$(best 1 <"$work/press.times")
unzip_s=$(best 1 <"$work/unzip.times")
unzip_cpu=$(best 2 <"$work/unzip.times")
echo "restore wizard:  ${wizard_s} s, cpu ${wizard_cpu} s (the Restore press ${press_s} s; files ${check} as unzip's)"
echo "unzip -q:        ${unzip_s} s, cpu ${unzip_cpu} s"
echo "wizard / unzip:  $(ratio "$wizard_s" "$unzip_s" 2.0), cpu $(ratio "$wizard_cpu" "$unzip_cpu")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
