#!/usr/bin/env bash
# Times the zip writer's split archives (10 MiB part files with the
# configuration file) against Info-ZIP's "zip -r -6 -s 10m" on the same tree
# of about 150 MB (text, program files and random data) in one run, and
# against the writer's own single-file archive, since every file of a split
# run passes through a temporary file first. Checks the parts with 7z under
# the common naming and prints the wall-time ratios.
#
#   bench/zip_split_vs_zip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"
tree="$work/tree"
mkdir -p "$tree"

echo "Making the tree in $tree"
# About 80 MB of text in 800 files, 40 MB of random data in files of 1 to 4 MB
# and two random files larger than a part.
make_mixed_tree "$tree" 800 2
copy_program_files "$tree/bin" 30
du -sh "$tree" || true

zip_s=$(best_of_three --fresh "$work/zip" bash -c "cd '$work' && zip -r -6 -q -s 10m '$work/zip/set.zip' tree")
our_s=$(best_of_three --fresh "$work/ours" "$probe" create "$work/ours/set.zip" --level 6 --store-paths --split 10485760 ">$tree/*")
one_s=$(best_of_three --fresh "$work/single" "$probe" create "$work/single/set.zip" --level 6 --store-paths ">$tree/*")

parts=$(ls "$work/ours" | grep -c '^set\.[0-9]*$')
# The common naming: NAME.z01 ... and the last part as NAME.zip.
mkdir -p "$work/common"
for ((n = 1; n < parts; n++)); do
  cp "$work/ours/set.$(printf %03d "$n")" "$work/common/set.z$(printf %02d "$n")"
done
cp "$work/ours/set.$(printf %03d "$parts")" "$work/common/set.zip"
7z t "$work/common/set.zip" >/dev/null && check=passed || check=FAILED

echo "zip -r -6 -s 10m:        ${zip_s} s, $(ls "$work/zip" | wc -l) files"
echo "zip writer, 10 MiB parts: ${our_s} s, $parts parts + .zfc (7z t $check)"
echo "zip writer, one file:     ${one_s} s"
python3 -c "print('wall-time ratio (split writer / zip -s): %.2f' % ($our_s / $zip_s))"
python3 -c "print('wall-time ratio (split / one-file writer): %.2f' % ($our_s / $one_s))"
