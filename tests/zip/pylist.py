#!/usr/bin/env python3
"""Lists archives as `zipprobe list` does, with Python's zipfile: method,
CRC-32, compressed size, uncompressed size, flags and the stored name bytes;
with several archives, each listing follows a line "== ARCHIVE"."""
import sys
import zipfile

out = sys.stdout.buffer
for path in sys.argv[1:]:
    if len(sys.argv) > 2:
        out.write(b"== " + path.encode() + b"\n")
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            encoding = "utf-8" if info.flag_bits & 0x800 else "cp437"
            name = info.orig_filename.encode(encoding, "surrogateescape")
            line = "%d %08x %d %d %04x " % (info.compress_type, info.CRC, info.compress_size,
                                            info.file_size, info.flag_bits)
            out.write(line.encode() + name + b"\n")
