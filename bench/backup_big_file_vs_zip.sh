#!/usr/bin/env bash
# A full backup of one 2 GiB file of mixed text and random data through the
# engine, as the scheduler runs a job, against "zip -6" of the same file, with
# the peak memory of both (goals for 8 cores: at most 0.25 of zip's time, and
# a peak under 64 MiB plus the workers' buffers). Each side runs twice, in
# turns; the best time and the highest peak count.
#
#   bench/backup_big_file_vs_zip.sh [BUILD_DIR]
#
# BUILD_DIR holds a Release build (default build/bench; made when missing).
. "$(dirname "$0")/lib.sh" "$@"
build_engine_tools
folder="$work/big"
mkdir -p "$folder"

echo "Making a 2 GiB file in $folder"
python3 - "$folder/big.bin" <<'PY'
import os, random, sys
rng = random.Random(2)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
text = (' '.join(rng.choices(words, k=400_000)) + '\n').encode()
chunk = 1 << 20
with open(sys.argv[1], 'wb') as f:
    for i in range(2048):
        # One MiB in four is random, the rest text taken from varying places.
        if i % 4 == 0:
            f.write(os.urandom(chunk))
        else:
            start = rng.randrange(len(text) - chunk)
            f.write(text[start:start + chunk])
PY
make_job_home "$work/home" "$folder"
job_command "$work/home"
machine

for round in 1 2; do
  reset_job "$work/home"
  sync
  measure "${job_cmd[@]}" >>"$work/ours.times"
  check_job
  rm -f "$work/zip.zip"
  sync
  measure zip -6 -q "$work/zip.zip" "$folder/big.bin" >>"$work/zip.times"
done
archive=$(job_archive "$work/home")
our_s=$(sort -n "$work/ours.times" | head -n 1 | cut -d' ' -f1)
our_kb=$(cut -d' ' -f2 "$work/ours.times" | sort -n | tail -n 1)
zip_s=$(sort -n "$work/zip.times" | head -n 1 | cut -d' ' -f1)
zip_kb=$(cut -d' ' -f2 "$work/zip.times" | sort -n | tail -n 1)
unzip -tq "$archive" >/dev/null && check=passed || check=FAILED
echo "backup (engine): ${our_s} s, peak ${our_kb} KiB, archive $(stat -c %s "$archive") bytes (unzip -t $check)"
echo "zip -6:          ${zip_s} s, peak ${zip_kb} KiB, archive $(stat -c %s "$work/zip.zip") bytes"
echo "backup / zip: $(ratio "$our_s" "$zip_s" 0.25)"
echo "backup peak: $((our_kb / 1024)) MiB with $(nproc) workers (goal: under 64 MiB plus the workers' buffers)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
