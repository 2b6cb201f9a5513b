#!/usr/bin/python3
"""A read-only share that stops answering one kind of request, as a network
mount does when its server goes away.

    hung_share.py MOUNTPOINT --hang read|readdir|statfs [--after BYTES]
                  [--file NAME=SOURCE]... [--ready FILE]

Serves each NAME at the share's root with the bytes of SOURCE. The chosen
operation never answers: reading a file's bytes (read), listing the root
(readdir) or asking the volume's size (statfs); the caller stays in the
kernel waiting for it. With --after, reads answer until they have served
BYTES in all, and a read that would go past that hangs, as when the
network goes while a file is being read; each read is logged on stderr.
Everything else answers at once (though while a listing waits, the kernel
may hold the lookup of a name it has not met yet behind it, as a dead
server's mount does).

Once mounted it prints "mounted MOUNTPOINT" and writes FILE whole (with
--ready). SIGTERM or SIGINT, or an unmount from outside (fusermount3 -u -z),
ends it: the waiting requests answer EIO, the mount and its connection go,
and it exits 0.

Needs root (or fusermount) and /dev/fuse; run with /usr/bin/python3, where
Debian's python3-fusepy lives.
"""
import argparse
import errno
import os
import signal
import stat
import subprocess
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:  # fusepy's own name, outside Debian
    from fuse import FUSE, FuseOSError, Operations


class HungShare(Operations):
    def __init__(self, files, hang, after, released, on_mounted):
        self.files = files  # name -> source path
        self.hang = hang
        self.after = after
        self.served = 0
        self.serving = threading.Lock()
        self.released = released
        self.on_mounted = on_mounted
        self.now = time.time()

    def _wait(self):
        # Stands for a server that is gone: no answer until we are told to end.
        self.released.wait()
        raise FuseOSError(errno.EIO)

    def _source(self, path):
        source = self.files.get(path.lstrip("/"))
        if source is None or "/" in path.lstrip("/"):
            raise FuseOSError(errno.ENOENT)
        return source

    def init(self, path):
        threading.Thread(target=self.on_mounted, daemon=True).start()

    def getattr(self, path, fh=None):
        times = dict(st_atime=self.now, st_mtime=self.now, st_ctime=self.now)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o555, st_nlink=2, **times)
        size = os.stat(self._source(path)).st_size
        return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=size, **times)

    def readdir(self, path, fh):
        if self.hang == "readdir":
            self._wait()
        if path != "/":
            raise FuseOSError(errno.ENOTDIR)
        return [".", ".."] + sorted(self.files)

    def open(self, path, flags):
        self._source(path)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        # A short read would tell the kernel the file ends there: a request
        # that goes past the bytes that answer waits whole.
        if self.hang == "read":
            with self.serving:
                going = self.served + size > self.after
                if not going:
                    self.served += size
            print("read %s %d+%d%s" % (path, offset, size, " hangs" if going else ""),
                  file=sys.stderr, flush=True)
            if going:
                self._wait()
        with open(self._source(path), "rb") as f:
            f.seek(offset)
            return f.read(size)

    def statfs(self, path):
        if self.hang == "statfs":
            self._wait()
        return dict(f_bsize=4096, f_frsize=4096, f_blocks=1024, f_bfree=0,
                    f_bavail=0, f_files=len(self.files) + 1, f_ffree=0,
                    f_namemax=255)


def mounted(mountpoint):
    """Whether MOUNTPOINT is a mount point now (read from the kernel's table,
    so that asking never waits on the share itself)."""
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            point = fields[4].encode().decode("unicode_escape").encode("latin-1").decode()
            if point == mountpoint:
                return True
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mountpoint")
    parser.add_argument("--hang", required=True, choices=["read", "readdir", "statfs"])
    parser.add_argument("--after", type=int, default=0, metavar="BYTES")
    parser.add_argument("--file", action="append", default=[], metavar="NAME=SOURCE")
    parser.add_argument("--ready", metavar="FILE")
    args = parser.parse_args()

    files = {}
    for item in args.file:
        name, sep, source = item.partition("=")
        if not sep or not name or "/" in name or not os.path.isfile(source):
            parser.error("--file wants NAME=SOURCE with an existing SOURCE: %s" % item)
        files[name] = os.path.abspath(source)
    mountpoint = os.path.realpath(args.mountpoint)
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        print("hung_share: /dev/fuse is not usable here", file=sys.stderr)
        return 77

    released = threading.Event()
    is_up = threading.Event()
    connection = []

    def on_mounted():
        while not mounted(mountpoint):
            time.sleep(0.05)
        # The kernel's connection number is the minor of the mount's device.
        connection.append(os.minor(os.stat(mountpoint).st_dev))
        is_up.set()
        if args.ready:
            with open(args.ready + ".new", "w") as f:
                f.write("%s\n" % mountpoint)
            os.replace(args.ready + ".new", args.ready)
        print("mounted %s" % mountpoint, flush=True)

    def end():
        released.set()
        if mounted(mountpoint):
            subprocess.run(["fusermount3", "-u", "-z", mountpoint], check=False)
        # A reader still holding the share keeps the connection alive after a
        # lazy unmount; aborting it ends every request and our loop with it.
        if connection:
            try:
                with open("/sys/fs/fuse/connections/%d/abort" % connection[0], "w") as f:
                    f.write("1")
            except OSError:
                pass

    def watch_signals():
        signal.sigwait({signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
        end()

    def watch_unmount():
        is_up.wait()
        while mounted(mountpoint) and not released.is_set():
            time.sleep(0.2)
        end()

    # Signals are taken by one thread of ours alone, never by libfuse's
    # handlers or its worker threads, so that ending is always in our hands.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
    threading.Thread(target=watch_signals, daemon=True).start()
    threading.Thread(target=watch_unmount, daemon=True).start()
    FUSE(HungShare(files, args.hang, args.after, released, on_mounted), mountpoint,
         foreground=True, nothreads=False, ro=True, allow_other=True,
         fsname="hung_share", subtype="hung_share")
    end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
