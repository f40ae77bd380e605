# Set-up and timing shared by the zip benchmark scripts, which source it as
#
#   . "$(dirname "$0")/lib.sh" "$@"
#
# Afterwards $probe is a Release zipprobe built in BUILD_DIR (the script's
# first argument; default build/release, made when missing) and $work a
# temporary folder removed when the script ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
if [ ! -x "$build/bin/zipprobe" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARNET_GUI=OFF >/dev/null
fi
cmake --build "$build" --target zipprobe >/dev/null
probe="$(cd "$build" && pwd)/bin/zipprobe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_mixed_tree ROOT TEXT_FILES [BIG_FILES]: TEXT_FILES text files of about
# 100 kB over 20 folders, 16 files of 1 to 4 MB of random data, and BIG_FILES
# files of 12 MB of random data. The text is the same on every run.
make_mixed_tree() {
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import os, random, sys
root, text_files, big_files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(42)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
for i in range(text_files):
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
os.makedirs(os.path.join(root, 'random'), exist_ok=True)
for i in range(16):
    with open(os.path.join(root, 'random', 'r%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(rng.randint(1, 4) * 1_000_000))
for i in range(big_files):
    with open(os.path.join(root, 'random', 'big%d.bin' % i), 'wb') as f:
        f.write(os.urandom(12_000_000))
PY
}

# copy_program_files FOLDER COUNT: up to COUNT real programs and libraries of
# 200 kB to 8 MB into FOLDER, binary data that compresses moderately.
copy_program_files() {
  mkdir -p "$1"
  # (head closes the pipe early: the pipeline's status says nothing here.)
  { find /usr/lib /usr/bin -maxdepth 2 -type f -size +200k -size -8M 2>/dev/null | sort |
    head -n "$2" | while read -r f; do cp "$f" "$1/" 2>/dev/null || true; done; } || true
}

# best_of_three [--fresh FOLDER] COMMAND...: runs COMMAND three times and
# prints the shortest wall time in seconds, so that a cold cache favours
# neither side. With --fresh, FOLDER is emptied before each run, so that each
# run writes anew. A run that fails ends the script: its time would mean
# nothing.
best_of_three() {
  local fresh=""
  if [ "$1" = --fresh ]; then
    fresh=$2
    shift 2
  fi
  local best="" start elapsed
  for _ in 1 2 3; do
    if [ -n "$fresh" ]; then
      rm -rf "$fresh"
      mkdir -p "$fresh"
    fi
    sync
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    elapsed=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
  done
  printf '%d.%03d\n' $((best / 1000000000)) $((best / 1000000 % 1000))
}
