"""A file system that does not answer, as a network folder whose server has gone: mounted at the path
given, it never answers the look-up of silent-lookup.png, the opening of silent-open.png, or a read of
silent-read.png. Debian's python3-fusepy; ends when its parent ends or on SIGTERM."""

import errno
import stat
import sys
import threading

from fusepy import FUSE, FuseOSError, Operations

NEVER = threading.Event()


class Silent(Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == "/silent-lookup.png":
            NEVER.wait()
        if path in ("/silent-open.png", "/silent-read.png"):
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": 100_000}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "silent-lookup.png", "silent-open.png", "silent-read.png"]

    def open(self, path, flags):
        if path == "/silent-open.png":
            # Once asked, the opener waits in the kernel for an answer that no signal ends.
            print("open", path, flush=True)
            NEVER.wait()
        return 0

    def read(self, path, size, offset, fh):
        NEVER.wait()


if __name__ == "__main__":
    FUSE(Silent(), sys.argv[1], foreground=True, ro=True)
