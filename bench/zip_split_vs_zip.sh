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
# BUILD_DIR holds a Release build (default build/release; made when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
if [ ! -x "$build/bin/zipprobe" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARNET_GUI=OFF >/dev/null
fi
cmake --build "$build" --target zipprobe >/dev/null
probe="$(cd "$build" && pwd)/bin/zipprobe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree"

echo "Making the tree in $tree"
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(42)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
# About 80 MB of text in 800 files over 20 folders.
for i in range(800):
    folder = os.path.join(root, 'text', 'd%02d' % (i % 20))
    os.makedirs(folder, exist_ok=True)
    lines = []
    size = 0
    while size < 100_000:
        line = ' '.join(rng.choice(words) for _ in range(12)) + '\n'
        lines.append(line)
        size += len(line)
    with open(os.path.join(folder, 'f%04d.txt' % i), 'w') as f:
        f.write(''.join(lines))
# About 40 MB of random data in files of 1 to 4 MB, most larger than no part.
os.makedirs(os.path.join(root, 'random'), exist_ok=True)
for i in range(16):
    with open(os.path.join(root, 'random', 'r%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(rng.randint(1, 4) * 1_000_000))
# Two files larger than a part.
for i in range(2):
    with open(os.path.join(root, 'random', 'big%d.bin' % i), 'wb') as f:
        f.write(os.urandom(12_000_000))
PY
mkdir -p "$tree/bin"
find /usr/lib /usr/bin -maxdepth 2 -type f -size +200k -size -8M 2>/dev/null | sort | head -30 |
  while read -r f; do cp "$f" "$tree/bin/" 2>/dev/null || true; done
du -sh "$tree" || true

best() {  # runs "$@" three times after clearing $clear, prints the best wall time
  local best_s=""
  for _ in 1 2 3; do
    rm -rf "$clear"
    mkdir -p "$clear"
    sync
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1
    local s
    s=$(cat "$work/time")
    if [ -z "$best_s" ] || python3 -c "import sys; sys.exit(0 if $s < $best_s else 1)"; then
      best_s=$s
    fi
  done
  echo "$best_s"
}

clear="$work/zip"
zip_s=$(best bash -c "cd '$work' && zip -r -6 -q -s 10m '$work/zip/set.zip' tree")
clear="$work/ours"
our_s=$(best "$probe" create "$work/ours/set.zip" --level 6 --store-paths --split 10485760 ">$tree/*")
clear="$work/single"
one_s=$(best "$probe" create "$work/single/set.zip" --level 6 --store-paths ">$tree/*")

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
