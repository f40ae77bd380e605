#!/usr/bin/env bash
# A full backup of a tree of about 500 MB (C headers, package documentation
# and shared libraries of this machine) through the engine, as the scheduler
# runs a job, against "zip -r -6", "7z a -mx=5" and "tar | pigz -6" on all
# cores; then extraction of the backup's archive by the zip reader against
# "7z x". Prints times, archive sizes and the ratios side by side (goals for
# 8 cores: backup at most 0.35 of zip, 0.8 of 7z and 1.1 of tar | pigz at an
# archive no larger than zip's; extraction at most 1.0 of 7z). Each side runs
# three times, in turns; the best time counts.
#
#   bench/backup_tree_vs_zip_7z.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"
build_engine_tools
tree="$work/tree"

echo "Assembling the tree in $tree"
assemble_tree "$tree"
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sb "$tree" | cut -f1) bytes"
make_job_home "$work/home" "$tree"
job_command "$work/home"
machine

best() {  # best (smallest) first field of the lines given
  sort -n | head -n 1
}
for round in 1 2 3; do
  reset_job "$work/home"
  sync
  measure "${job_cmd[@]}" >>"$work/ours.times"
  check_job
  rm -f "$work/zip.zip" "$work/7z.zip"
  sync
  (cd "$work" && measure zip -r -6 -q "$work/zip.zip" tree) >>"$work/zip.times"
  sync
  (cd "$work" && measure 7z a -tzip -mx=5 "$work/7z.zip" tree) >>"$work/7z.times"
  rm -f "$work/tree.tar.gz"
  sync
  (cd "$work" && measure bash -c "$(declare -f tar_pigz); tar_pigz tree tree.tar.gz") \
    >>"$work/pigz.times"
done
archive=$(job_archive "$work/home")
our_s=$(best <"$work/ours.times" | cut -d' ' -f1)
zip_s=$(best <"$work/zip.times" | cut -d' ' -f1)
sevenzip_s=$(best <"$work/7z.times" | cut -d' ' -f1)
pigz_s=$(best <"$work/pigz.times" | cut -d' ' -f1)
unzip -tq "$archive" >/dev/null && check=passed || check=FAILED
echo "backup (engine): ${our_s} s, archive $(stat -c %s "$archive") bytes (unzip -t $check)"
echo "zip -r -6:       ${zip_s} s, archive $(stat -c %s "$work/zip.zip") bytes"
echo "7z a -mx=5:      ${sevenzip_s} s, archive $(stat -c %s "$work/7z.zip") bytes"
echo "tar | pigz -6:   ${pigz_s} s, archive $(stat -c %s "$work/tree.tar.gz") bytes"
echo "backup / zip:  $(ratio "$our_s" "$zip_s" 0.35)"
echo "backup / 7z:   $(ratio "$our_s" "$sevenzip_s" 0.8)"
echo "backup / pigz: $(ratio "$our_s" "$pigz_s" 1.1)"

echo "Extracting the backup's archive"
for round in 1 2 3; do
  rm -rf "$work/ours" "$work/7z"
  sync
  measure "$probe" extract "$archive" "$work/ours" >>"$work/extract.times"
  sync
  measure 7z x -y -o"$work/7z" "$archive" >>"$work/7zx.times"
done
diff -r "$work/ours" "$work/7z" >/dev/null && same=same || same=DIFFERENT
extract_s=$(best <"$work/extract.times" | cut -d' ' -f1)
sevenzip_x_s=$(best <"$work/7zx.times" | cut -d' ' -f1)
echo "zipprobe extract: ${extract_s} s (files ${same} as 7z's)"
echo "7z x:             ${sevenzip_x_s} s"
echo "extract / 7z x: $(ratio "$extract_s" "$sevenzip_x_s" 1.0)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
