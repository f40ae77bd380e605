#!/usr/bin/env bash
# Times the zip writer against Info-ZIP's "zip -r -6" on the same tree of
# about 200 MB (text, program files and random data) in one run, and prints
# the wall-time ratio and the peak memory of both; then archives one 1 GiB
# file to show that memory does not grow with the size of a file.
#
#   bench/zip_writer_vs_zip.sh [BUILD_DIR]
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
du -sh "$tree" || true

measure() {  # prints "seconds kilobytes"
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}

sync
read -r zip_s zip_kb < <(cd "$work" && measure zip -r -6 -q "$work/zip.zip" tree)
read -r our_s our_kb < <(cd "$work" && measure "$probe" create "$work/ours.zip" --level 6 --store-paths ">$tree/*")
zip_size=$(stat -c %s "$work/zip.zip")
our_size=$(stat -c %s "$work/ours.zip")
unzip -tq "$work/ours.zip" >/dev/null && check=passed || check=FAILED
echo "zip -r -6:  ${zip_s} s, peak ${zip_kb} KiB, archive ${zip_size} bytes"
echo "zip writer: ${our_s} s, peak ${our_kb} KiB, archive ${our_size} bytes (unzip -t $check)"
python3 -c "print('wall-time ratio (writer / zip): %.2f' % ($our_s / $zip_s))"

echo "One 1 GiB file (text and random data):"
python3 - "$work/big.bin" <<'PY'
import os, sys
chunk_text = (b'the quick brown fox jumps over the lazy dog ' * 24000)[:1_000_000]
with open(sys.argv[1], 'wb') as f:
    for i in range(1024):
        f.write(os.urandom(1 << 20) if i % 4 == 0 else chunk_text[:1 << 20].ljust(1 << 20, b'.'))
PY
rm -rf "$tree"
read -r big_s big_kb < <(measure "$probe" create "$work/big.zip" --level 6 "$work/big.bin")
echo "zip writer: ${big_s} s, peak ${big_kb} KiB for a 1 GiB file (goal: under 65536 KiB)"
