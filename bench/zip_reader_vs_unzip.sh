#!/usr/bin/env bash
# Times the zip reader against Info-ZIP's unzip on the same files in one run
# and prints the wall-time ratios:
#  - loading the directory of an archive of 65,000 entries ("zipprobe list"
#    against "unzip -Z1"), both listing every name;
#  - decoding and checking every entry of an archive of about 200 MB of
#    deflated data made by "zip -r -6" ("zipprobe test" against "unzip -tqq").
#
#   bench/zip_reader_vs_unzip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"

echo "Making an archive of 65,000 entries"
python3 - "$work/many.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(65000):
        z.writestr('folder%03d/file%05d.txt' % (i % 500, i), 'entry %d\n' % i)
PY
[ "$("$probe" list "$work/many.zip" | wc -l)" = 65000 ] || { echo "zipprobe list failed"; exit 1; }
unzip_s=$(best_of_three unzip -Z1 "$work/many.zip")
our_s=$(best_of_three "$probe" list "$work/many.zip")
echo "directory of 65,000 entries: unzip -Z1 ${unzip_s} s, zip reader ${our_s} s"
python3 -c "print('  ratio (reader / unzip): %.2f' % ($our_s / $unzip_s))"

echo "Making a deflated archive of about 200 MB"
tree="$work/tree"
mkdir -p "$tree"
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
# About 220 MB of text (deflates to about half) in 2,200 files.
for i in range(2200):
    folder = os.path.join(root, 'text', 'd%02d' % (i % 30))
    os.makedirs(folder, exist_ok=True)
    picked = rng.choices(words, k=15000)
    with open(os.path.join(folder, 'f%04d.txt' % i), 'w') as f:
        f.write(''.join(' '.join(picked[j:j + 12]) + '\n' for j in range(0, 15000, 12)))
# About 60 MB of random data, stored inside deflate blocks.
os.makedirs(os.path.join(root, 'random'), exist_ok=True)
for i in range(20):
    with open(os.path.join(root, 'random', 'r%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(3_000_000))
PY
copy_program_files "$tree/bin" 60
(cd "$work" && zip -r -6 -q big.zip tree)
rm -rf "$tree"
echo "  $(stat -c %s "$work/big.zip") bytes, $(unzip -Z1 "$work/big.zip" | wc -l) entries"
"$probe" test "$work/big.zip" >/dev/null || { echo "zipprobe test failed"; exit 1; }
unzip_s=$(best_of_three unzip -tqq "$work/big.zip")
our_s=$(best_of_three "$probe" test "$work/big.zip")
echo "decoding every entry: unzip -t ${unzip_s} s, zip reader ${our_s} s"
python3 -c "print('  ratio (reader / unzip): %.2f' % ($our_s / $unzip_s))"
