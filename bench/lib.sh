# Set-up and timing shared by the zip benchmark scripts, which source it as
#
#   . "$(dirname "$0")/lib.sh" "$@"
#
# Afterwards $probe is a Release zipprobe built in BUILD_DIR (the script's
# first argument; default build/bench, made when missing) and $work a
# temporary folder removed when the script ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/bench}
if [ ! -x "$build/bin/zipprobe" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARNET_TESTS=ON -DHARNET_GUI=OFF >/dev/null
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

# ---------------------------------------------------------------- whole runs
# The scripts that time backups through the engine, as the scheduler starts
# them, use the helpers below.

# build_engine_tools: builds runjob and benchjob in the build folder (with
# the benchmarks switched on) and sets $runjob and $benchjob.
build_engine_tools() {
  cmake -S "$here" -B "$build" -DHARNET_BENCHMARKS=ON >/dev/null
  cmake --build "$build" --target runjob benchjob >/dev/null
  runjob="$(cd "$build" && pwd)/bin/runjob"
  benchjob="$(cd "$build" && pwd)/bin/benchjob"
}

# make_job_home HOME FOLDER: settings, job database and one full job over
# FOLDER in HOME.
make_job_home() {
  HARNET_SOURCE_DIR="$here" "$benchjob" "$1" "$2" >"$1.id"
}

# job_command HOME [--workers N]: sets the array job_cmd to the command of one
# backup run of the home's job (run it with measure, then check_job); by
# default the writer uses every core.
job_command() {
  local home=$1
  shift
  job_cmd=(env HARNET_REGISTRY="$home/registry.reg" XDG_CONFIG_HOME="$home/config" "$runjob"
    "$@" "$(cat "$home.id")")
}

# check_job: fails unless the run that measure timed last succeeded.
check_job() {
  grep -q "^Status: Success$" "$work/output" ||
    { echo "the backup did not succeed:" >&2; tail -n 3 "$work/output" >&2; return 1; }
}

# reset_job HOME: forgets the runs of the home's job (archives, history rows,
# logs), so that the next run starts as the first one.
reset_job() {
  rm -rf "$1/dest" "$1/logs"
  mkdir -p "$1/dest" "$1/logs"
  sqlite3 "$1/Data/Harnet.db" "DELETE FROM HistoryFiles; DELETE FROM History;"
}

# job_archive HOME: the archive of the home's last run.
job_archive() {
  ls "$1"/dest/*.vmq | tail -n 1
}

# measure COMMAND...: runs COMMAND and prints "seconds peak-KiB" (its output
# stays in $work/output); a run that fails ends the script.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/output" 2>"$work/stderr" ||
    { echo "failed: $*" >&2; cat "$work/stderr" >&2; return 1; }
  cat "$work/time"
}

# tar_pigz FOLDER ARCHIVE: "tar | pigz -p<cores> -6" of FOLDER (a name in
# the current folder) into ARCHIVE, the peer that compresses on every core.
tar_pigz() {
  tar -cf - "$1" | pigz -p "$(nproc)" -6 >"$2"
}

# machine: the cores the benchmark has and the load it shares them with.
machine() {
  echo "cores: $(nproc), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# ratio A B [GOAL]: prints A / B with two decimals, and the goal beside it.
ratio() {
  python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b) + (' (goal: at most ' + sys.argv[3] + ')' if len(sys.argv) > 3 else ''))" "$@"
}

# assemble_tree FOLDER: copies about 500 MB of this machine into FOLDER (C
# headers, package documentation and shared libraries of up to 8 MB: many
# small text files and some large binary ones), the same files on every run
# on the same machine.
assemble_tree() {
  python3 - "$1" <<'PY'
import os, shutil, sys
target = sys.argv[1]

def regular_files(root, keep, depth=None):
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        if depth is not None and folder.count('/') - root.count('/') >= depth:
            subfolders[:] = []
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.isfile(path) and keep(path):
                yield path

# Sources and their byte budgets; a file that would pass its budget is left out.
sources = [
    ('/usr/include', 140e6, lambda p: True, None),
    ('/usr/share/doc', 110e6, lambda p: True, None),
    ('/usr/lib/x86_64-linux-gnu', 250e6,
     lambda p: '.so' in os.path.basename(p) and os.path.getsize(p) < 8e6, 1),
]
for root, budget, keep, depth in sources:
    total = 0
    for path in regular_files(root, keep, depth):
        size = os.path.getsize(path)
        if total + size > budget or not os.access(path, os.R_OK):
            continue
        copy = os.path.join(target, os.path.relpath(path, '/'))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(path, copy)
        total += size
PY
}

# make_small_files FOLDER COUNT: COUNT text files of 1 to 4 KiB in folders of
# 100, the same on every run.
make_small_files() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(29)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(3000)]
for i in range(count):
    folder = os.path.join(root, 'd%03d' % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 4096)
    text = ' '.join(rng.choices(words, k=size // 4))
    with open(os.path.join(folder, 'f%05d.txt' % i), 'w') as f:
        f.write((text + '\n')[:size])
PY
}
