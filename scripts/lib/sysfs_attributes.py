#!/usr/bin/python3
"""Device directories whose attribute files behave as the kernel's sysfs
files do, for the fixture trees of the tests, the demo and scripts/simulate.

A FUSE file system that shows the directory STORE at MOUNTPOINT, where
device directories are bound in at the paths the kernel uses:
  - a write(2) to "brightness" replaces the whole value: the bytes are read
    as the kernel's kstrtoul does (decimal, 0x hexadecimal or 0 octal, an
    optional "+", one trailing line feed, up to a NUL byte), at most 4096 of
    them; a value above the "max_brightness" beside it is refused with
    EINVAL, text that is no number with EINVAL (ERANGE past 64 bits); the
    file offset plays no part, and a truncation is accepted and does nothing;
  - every other file is read-only: opening it for writing fails with EACCES,
    for root too, as does opening any file without a read or write bit for
    the way it is opened;
  - a read gives the value held, from a copy taken at the read at offset 0
    (as the kernel's seq_file does); a value written reads back as its
    decimal digits and "\\n"; every attribute shows a size of 4096;
  - modes, owners and times change as on sysfs (chmod, chown, touch);
    nothing can be created, removed or renamed.
STORE is the kernel's side: a test sets what a driver would show (a new
maximum, odd text) by writing the file there.

The file system ends when the process WATCHED_PID ends (the sandbox that
made it), and goes into the background once it is mounted.
Usage: sysfs_attributes.py STORE MOUNTPOINT WATCHED_PID
"""

import errno
import os
import select
import stat
import sys
import threading

import fusepy

PAGE_SIZE = 4096
# The attributes that take a value, and the limit each is checked against.
WRITABLE_ATTRIBUTES = {"brightness": "max_brightness"}


def refuse(code):
    raise fusepy.FuseOSError(code)


def parse_kernel_unsigned(data):
    """The value of the bytes as kstrtoul(buf, 0, ...) reads them, or the
    errno it refuses them with."""
    text = data.split(b"\0", 1)[0]
    if text.startswith(b"+"):
        text = text[1:]
    base = 10
    if text.startswith(b"0"):
        if text[1:2] in (b"x", b"X") and text[2:3] and text[2:3] in b"0123456789abcdefABCDEF":
            base, text = 16, text[2:]
        else:
            base = 8
    digits = b"0123456789abcdefABCDEF"[: base if base <= 10 else 22]
    length = 0
    while length < len(text) and text[length:length + 1] in digits:
        length += 1
    if length == 0:
        return None, errno.EINVAL
    value = int(text[:length], base)
    if value >= 1 << 64:
        return None, errno.ERANGE
    rest = text[length:]
    if rest.startswith(b"\n"):
        rest = rest[1:]
    if rest:
        return None, errno.EINVAL
    return value, 0


class SysfsAttributes(fusepy.Operations):
    use_ns = True

    def __init__(self, store, watched):
        self.store = store
        self.watched = watched
        self.snapshots = {}
        self.next_handle = 1

    def _real(self, path):
        return self.store + path

    def init(self, path):
        # The sandbox's end is this file system's end: its mount namespace
        # goes with its last process, which must not be this one.
        def wait_for_the_sandbox():
            select.select([self.watched], [], [])
            os._exit(0)
        threading.Thread(target=wait_for_the_sandbox, daemon=True).start()

    def getattr(self, path, fh=None):
        try:
            status = os.lstat(self._real(path))
        except OSError as error:
            refuse(error.errno)
        attributes = {key: getattr(status, key) for key in ("st_mode", "st_uid", "st_gid", "st_nlink")}
        for time in ("st_atime", "st_mtime", "st_ctime"):
            attributes[time] = getattr(status, time + "_ns")
        attributes["st_size"] = PAGE_SIZE if stat.S_ISREG(status.st_mode) else status.st_size
        return attributes

    def readdir(self, path, fh):
        names = [".", ".."] + sorted(os.listdir(self._real(path)))
        # With each entry's type, as sysfs lists them.
        return [(name, {"st_mode": stat.S_IFMT(os.lstat(self._real(path) + "/" + name).st_mode)}
                 if name not in (".", "..") else None, 0) for name in names]

    def readlink(self, path):
        return os.readlink(self._real(path))

    def open(self, path, flags):
        mode = os.lstat(self._real(path)).st_mode
        access = flags & os.O_ACCMODE
        writes = access in (os.O_WRONLY, os.O_RDWR)
        reads = access in (os.O_RDONLY, os.O_RDWR)
        if writes and (os.path.basename(path) not in WRITABLE_ATTRIBUTES or not mode & 0o222):
            refuse(errno.EACCES)
        if reads and not mode & 0o444:
            refuse(errno.EACCES)
        handle = self.next_handle
        self.next_handle += 1
        return handle

    def read(self, path, size, offset, fh):
        if offset == 0 or fh not in self.snapshots:
            with open(self._real(path), "rb") as file:
                self.snapshots[fh] = file.read(PAGE_SIZE)
        return self.snapshots[fh][offset:offset + size]

    def write(self, path, data, offset, fh):
        data = data[:PAGE_SIZE]
        value, error = parse_kernel_unsigned(data)
        if error:
            refuse(error)
        limit_path = os.path.dirname(self._real(path)) + "/" + WRITABLE_ATTRIBUTES[os.path.basename(path)]
        try:
            with open(limit_path, "rb") as file:
                limit, limit_error = parse_kernel_unsigned(file.read(PAGE_SIZE))
        except OSError:
            limit, limit_error = None, errno.EINVAL
        # A device whose maximum is no number takes no value.
        if limit_error or value > limit:
            refuse(errno.EINVAL)
        with open(self._real(path), "r+b") as file:
            file.write(b"%d\n" % value)
            file.truncate()
        return len(data)

    def truncate(self, path, length, fh=None):
        return 0

    def release(self, path, fh):
        self.snapshots.pop(fh, None)
        return 0

    def chmod(self, path, mode):
        os.chmod(self._real(path), stat.S_IMODE(mode))
        return 0

    def chown(self, path, uid, gid):
        os.lchown(self._real(path), uid, gid)
        return 0

    def utimens(self, path, times=None):
        if times is None:
            os.utime(self._real(path), follow_symlinks=False)
        else:
            os.utime(self._real(path), ns=times, follow_symlinks=False)
        return 0

    # sysfs takes no new names and lets none go.
    def create(self, path, mode, fi=None):
        refuse(errno.EACCES)

    def mknod(self, path, mode, dev):
        refuse(errno.EACCES)

    def mkdir(self, path, mode):
        refuse(errno.EPERM)

    def rmdir(self, path):
        refuse(errno.EPERM)

    def unlink(self, path):
        refuse(errno.EPERM)

    def rename(self, old, new):
        refuse(errno.EPERM)

    def symlink(self, target, source):
        refuse(errno.EPERM)

    def link(self, target, source):
        refuse(errno.EPERM)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: sysfs_attributes.py STORE MOUNTPOINT WATCHED_PID")
    store, mountpoint, watched_pid = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    # Taken before the mount, while the sandbox is sure to be there.
    watched = os.pidfd_open(watched_pid)
    # Every user of the sandbox reaches the files, and the kernel checks
    # their modes; nothing is cached, so each read and each write(2) comes
    # here whole, as it reaches a sysfs attribute.
    fusepy.FUSE(SysfsAttributes(store, watched), mountpoint, foreground=False, nothreads=True,
                allow_other=True, default_permissions=True, direct_io=True, big_writes=True,
                attr_timeout=0, entry_timeout=0, negative_timeout=0, fsname="sysfs-attributes")


if __name__ == "__main__":
    main()
