#!/usr/bin/env bash
# Times extraction to a folder against Info-ZIP's unzip on the same deflated
# archive of about 200 MB (text, program files and random data, made by
# "zip -r -6") in one run, checks that both folders hold the same files, and
# prints the wall-time ratio (goal: at or below 1.0). Each side runs three
# times; the best time counts, so that a cold cache favours neither.
#
#   bench/zip_extract_vs_unzip.sh [BUILD_DIR]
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
# About 110 MB of text in 1,100 files over 20 folders.
for i in range(1100):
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
# About 40 MB of random data in files of 1 to 4 MB.
os.makedirs(os.path.join(root, 'random'), exist_ok=True)
for i in range(16):
    with open(os.path.join(root, 'random', 'r%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(rng.randint(1, 4) * 1_000_000))
PY
# About 50 MB of program files: real binaries, moderately compressible.
mkdir -p "$tree/bin"
# (head closes the pipe early: the pipeline's status says nothing here.)
{ find /usr/lib /usr/bin -maxdepth 2 -type f -size +200k -size -8M 2>/dev/null | sort | head -60 |
  while read -r f; do cp "$f" "$tree/bin/" 2>/dev/null || true; done; } || true
(cd "$work" && zip -r -6 -q archive.zip tree)
rm -rf "$tree"
echo "archive: $(stat -c %s "$work/archive.zip") bytes, $(unzip -Z1 "$work/archive.zip" | wc -l) entries"

best() {  # runs "$@" three times into a fresh folder $out, prints the best wall time
  local best_s=""
  for _ in 1 2 3; do
    rm -rf "$out"
    sync
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1
    local s
    s=$(cat "$work/time")
    if [ -z "$best_s" ] || python3 -c "import sys; sys.exit(0 if $s < $best_s else 1)"; then best_s=$s; fi
  done
  echo "$best_s"
}

out="$work/unzip"
unzip_s=$(best unzip -qq -o "$work/archive.zip" -d "$work/unzip")
out="$work/ours"
our_s=$(best "$probe" extract "$work/archive.zip" "$work/ours")
diff -r "$work/unzip" "$work/ours" >/dev/null && check=same || check=DIFFERENT
echo "unzip -o:          ${unzip_s} s"
echo "zipprobe extract:  ${our_s} s (files ${check} as unzip's)"
python3 -c "print('wall-time ratio (extract / unzip): %.2f (goal: at most 1.0)' % ($our_s / $unzip_s))"
