#!/usr/bin/env bash
# A full backup of 50,000 small files (1 to 4 KiB of text, 100 to a folder)
# through the engine, as the scheduler runs a job at the default log level,
# against "zip -r -6" of the same folder: the costs each file brings besides
# its bytes (selection, reading, history rows, log lines). The engine's
# writer runs with one worker, so the ratio compares one core with one
# core (goal: at most 1.0), and then with one per core (also against
# "tar | pigz -6" on every core) and with a log of errors only for
# comparison. Each side runs three times, in turns; the best time counts.
#
#   bench/backup_small_files_vs_zip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"
build_engine_tools
tree="$work/tree"

echo "Making 50,000 files in $tree"
make_small_files "$tree" 50000
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sb "$tree" | cut -f1) bytes"
make_job_home "$work/home" "$tree"
machine

best() {  # the smallest first field of the lines given
  sort -n | head -n 1 | cut -d' ' -f1
}
for round in 1 2 3; do
  for workers in 1 0; do
    reset_job "$work/home"
    job_command "$work/home" --workers "$workers"
    sync
    measure "${job_cmd[@]}" >>"$work/ours$workers.times"
    check_job
  done
  rm -f "$work/zip.zip"
  sync
  (cd "$work" && measure zip -r -6 -q "$work/zip.zip" tree) >>"$work/zip.times"
  rm -f "$work/tree.tar.gz"
  sync
  (cd "$work" && measure bash -c "$(declare -f tar_pigz); tar_pigz tree tree.tar.gz") \
    >>"$work/pigz.times"
done
archive=$(job_archive "$work/home")
# The default log level keeps four trace lines a file, each written out at
# once; with errors only, what is left is the engine's own cost.
sed -i 's/"Log Level"=dword:0000000[0-9]/"Log Level"=dword:00000001/' "$work/home/registry.reg"
for round in 1 2 3; do
  reset_job "$work/home"
  job_command "$work/home" --workers 1
  sync
  measure "${job_cmd[@]}" >>"$work/quiet.times"
  check_job
done
one_s=$(best <"$work/ours1.times")
all_s=$(best <"$work/ours0.times")
zip_s=$(best <"$work/zip.times")
pigz_s=$(best <"$work/pigz.times")
unzip -tq "$archive" >/dev/null && check=passed || check=FAILED
echo "backup, one worker:   ${one_s} s"
echo "backup, every core:   ${all_s} s, archive $(stat -c %s "$archive") bytes (unzip -t $check)"
echo "zip -r -6:            ${zip_s} s, archive $(stat -c %s "$work/zip.zip") bytes"
echo "tar | pigz -6:        ${pigz_s} s, archive $(stat -c %s "$work/tree.tar.gz") bytes"
echo "one worker / zip:  $(ratio "$one_s" "$zip_s" 1.0)"
quiet_s=$(best <"$work/quiet.times")
echo "one worker, log of errors only / zip: $(ratio "$quiet_s" "$zip_s") (${quiet_s} s)"
echo "every core / zip:  $(ratio "$all_s" "$zip_s")"
echo "every core / tar | pigz:  $(ratio "$all_s" "$pigz_s")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
