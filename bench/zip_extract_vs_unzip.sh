#!/usr/bin/env bash
# Times extraction to a folder against Info-ZIP's unzip on the same deflated
# archive of about 200 MB (text, program files and random data, made by
# "zip -r -6") in one run, checks that both folders hold the same files, and
# prints the wall-time ratio (goal: at or below 1.0). Each side runs three
# times; the best time counts, so that a cold cache favours neither.
#
#   bench/zip_extract_vs_unzip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"
tree="$work/tree"
mkdir -p "$tree"

echo "Making the tree in $tree"
# About 110 MB of text in 1,100 files and 40 MB of random data.
make_mixed_tree "$tree" 1100
# About 50 MB of program files.
copy_program_files "$tree/bin" 60
(cd "$work" && zip -r -6 -q archive.zip tree)
rm -rf "$tree"
echo "archive: $(stat -c %s "$work/archive.zip") bytes, $(unzip -Z1 "$work/archive.zip" | wc -l) entries"

unzip_s=$(best_of_three --fresh "$work/unzip" unzip -qq -o "$work/archive.zip" -d "$work/unzip")
our_s=$(best_of_three --fresh "$work/ours" "$probe" extract "$work/archive.zip" "$work/ours")
diff -r "$work/unzip" "$work/ours" >/dev/null && check=same || check=DIFFERENT
echo "unzip -o:          ${unzip_s} s"
echo "zipprobe extract:  ${our_s} s (files ${check} as unzip's)"
python3 -c "print('wall-time ratio (extract / unzip): %.2f (goal: at most 1.0)' % ($our_s / $unzip_s))"
