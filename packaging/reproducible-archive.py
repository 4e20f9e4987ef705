#!/usr/bin/env python3
"""Rewrites a .tar.gz or .zip in place so that it holds only what was packed:
members sorted by name, every time SOURCE_DATE_EPOCH (the first argument),
owner root, modes 0755 for directories and programs and 0644 for the other
files, whatever the file system's read order, the time zone, the umask and
the packing user were.

usage: reproducible-archive.py EPOCH ARCHIVE...
"""
import gzip
import io
import sys
import tarfile
import time
import zipfile


def mode_of(is_dir, mode):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def retar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = sorted(source.getmembers(), key=lambda m: m.name)
        entries = [(m, source.extractfile(m).read() if m.isfile() else None)
                   for m in members]
    raw = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0,
                       compresslevel=9) as packed:
        with tarfile.open(fileobj=packed, mode="w",
                          format=tarfile.GNU_FORMAT) as target:
            for member, data in entries:
                if not (member.isdir() or member.isfile()):
                    sys.exit(f"{path}: {member.name} is neither file nor folder")
                member.mtime = epoch
                member.uid = member.gid = 0
                member.uname = member.gname = "root"
                member.mode = mode_of(member.isdir(), member.mode)
                member.pax_headers = {}
                target.addfile(member,
                               io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as out:
        out.write(raw.getvalue())


def rezip(path, epoch):
    # Zip times have two-second steps and no zone: UTC here, never before
    # 1980, zip's first year.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as source:
        infos = sorted(source.infolist(), key=lambda i: i.filename)
        entries = [(i, source.read(i)) for i in infos]
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w") as target:
        for old, data in entries:
            info = zipfile.ZipInfo(old.filename, date_time=stamp)
            is_dir = old.is_dir()
            info.create_system = 3  # Unix, so that the modes below count
            info.external_attr = ((0o40000 if is_dir else 0o100000)
                                  | mode_of(is_dir, old.external_attr >> 16)) << 16
            if is_dir:
                info.external_attr |= 0x10  # the MS-DOS folder flag
            info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)
    with open(path, "wb") as out:
        out.write(raw.getvalue())


def main():
    epoch = int(sys.argv[1])
    for path in sys.argv[2:]:
        if path.endswith(".tar.gz"):
            retar(path, epoch)
        elif path.endswith(".zip"):
            rezip(path, epoch)
        else:
            sys.exit(f"{path}: neither .tar.gz nor .zip")


if __name__ == "__main__":
    main()
