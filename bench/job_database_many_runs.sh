#!/usr/bin/env bash
# What a long history costs: the same job of 5,000 small files (1 to 4 KiB,
# 100 to a folder) once with 40 real runs in its history (200,000 file rows)
# and once with one, and on each the commands whose database work grows with
# the history:
#   - an incremental run (50 files changed), without and with "Delete after
#     0 days" maintenance, through runjob as the scheduler runs a job;
#   - Find File with the pattern F0012% (10 files, so 10 rows against 400)
#     and with F0012%.doc (nothing found), deleting the newest run and
#     deleting the job with its archives, through the console's own window
#     and dialogs (consolejob), timed inside it.
# Each command runs three times on each side, in turns, from the same saved
# state; the best time counts. The goal for each: at most 1.5 times the
# one-run figure.
#
#   bench/job_database_many_runs.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing);
# RUNS is the number of runs of the long history (default 40).
. "$(dirname "$0")/lib.sh" "${1:-}"
runs=${2:-40}
# KEEP_WORK=1 keeps the homes and the tree for a look afterwards.
if [ -n "${KEEP_WORK:-}" ]; then
  trap - EXIT
  echo "work folder: $work"
fi
build_engine_tools
cmake -S "$here" -B "$build" -DHARNET_GUI=ON >/dev/null
cmake --build "$build" --target consolejob >/dev/null
consolejob="$(cd "$build" && pwd)/bin/consolejob"
export QT_QPA_PLATFORM=offscreen

tree="$work/tree"
echo "Making 5,000 files in $tree"
make_small_files "$tree" 5000
# Dated well before the runs: a file changed in the seconds before a run is
# recorded so that the next incremental run takes it again.
find "$tree" -type f -exec touch -d '2 days ago' {} +

# Full runs build the history: each records every file.
build_history() {  # HOME RUNS
  make_job_home "$1" "$tree"
  job_command "$1"
  for _ in $(seq "$2"); do
    measure "${job_cmd[@]}" >/dev/null
    check_job
  done
}
echo "Running the job once, and $runs times"
build_history "$work/one" 1
build_history "$work/many" "$runs"

# From now on the job is incremental, and 50 files have changed since.
for i in $(seq 0 100 4900); do
  touch -d '1 day ago' "$tree/d$(printf %03d $((i / 100)))/f$(printf %05d "$i").txt"
done
for home in one many; do
  sqlite3 "$work/$home/Data/Harnet.db" "UPDATE BackupJobs SET Incremental = -1"
  mkdir -p "$work/saved/$home"
  cp -a "$work/$home/Data" "$work/saved/$home/"
  cp -al "$work/$home/dest" "$work/$home/logs" "$work/saved/$home/"
done
for home in one many; do
  db="$work/$home/Data/Harnet.db"
  echo "$home: $(sqlite3 "$db" "SELECT COUNT(*) FROM History") runs," \
    "$(sqlite3 "$db" "SELECT COUNT(*) FROM HistoryFiles") file rows, database $(stat -c %s "$db") bytes"
done

restore() {  # HOME: back to the saved state (archives and logs as links)
  rm -rf "$work/$1/Data" "$work/$1/dest" "$work/$1/logs"
  cp -a "$work/saved/$1/Data" "$work/$1/"
  cp -al "$work/saved/$1/dest" "$work/saved/$1/logs" "$work/$1/"
}

maintenance() {  # HOME TYPE
  sqlite3 "$work/$1/Data/Harnet.db" \
    "UPDATE BackupJobs SET MaintType = '$2', MaintExecute = 'After', MaintInterval = 0"
}

# The commands, each printing its seconds on its first line.
run_job() {  # HOME: one run, timed to the millisecond
  local start
  job_command "$work/$1"
  start=$(date +%s%N)
  "${job_cmd[@]}" >"$work/output" 2>"$work/stderr" ||
    { echo "failed: ${job_cmd[*]}" >&2; cat "$work/stderr" >&2; return 1; }
  python3 -c "import sys; print('%.3f' % ((int(sys.argv[2]) - int(sys.argv[1])) / 1e9))" \
    "$start" "$(date +%s%N)"
  check_job
}
incremental() {  # HOME
  maintenance "$1" Manual
  run_job "$1"
}
incremental_maintained() {  # HOME
  maintenance "$1" Delete
  run_job "$1"
}
console() {  # HOME ARGS...
  local home=$1
  shift
  env HARNET_REGISTRY="$work/$home/registry.reg" XDG_CONFIG_HOME="$work/$home/config" \
    "$consolejob" "$@" >"$work/output" 2>"$work/stderr" ||
    { echo "failed: consolejob $*" >&2; cat "$work/stderr" >&2; return 1; }
  head -n 1 "$work/output"
}
find_file() { console "$1" find 'F0012%'; }
find_nothing() { console "$1" find 'F0012%.doc'; }
delete_run() { console "$1" delete-run "$(cat "$work/$1.id")"; }
delete_job() { console "$1" delete-job "$(cat "$work/$1.id")"; }

machine
commands=(incremental incremental_maintained find_file find_nothing delete_run delete_job)
for round in 1 2 3; do
  for command in "${commands[@]}"; do
    for home in one many; do
      restore "$home"
      sync
      "$command" "$home" >>"$work/$command.$home"
    done
  done
done

best() { sort -n "$1" | head -n 1; }
printf '%-40s %10s %10s  %s\n' "" "one run" "$runs runs" "ratio"
for command in "${commands[@]}"; do
  one_s=$(best "$work/$command.one")
  many_s=$(best "$work/$command.many")
  printf '%-40s %9.3fs %9.3fs  %s\n' "$command" "$one_s" "$many_s" "$(ratio "$many_s" "$one_s" 1.5)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
