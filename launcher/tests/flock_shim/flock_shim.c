// Preloaded into a launcher under test: makes flock fail as a file system
// without working locks does. TESSALY_FLOCK_FAIL=ENOLCK fails every lock
// (a network mount without its lock service); =EBADF fails an exclusive
// lock on a descriptor opened read-only (network file systems that lock
// only files opened for writing). Unlocking always works.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((visibility("default"))) int flock(int fd, int operation)
{
    const char* mode = getenv("TESSALY_FLOCK_FAIL");
    if (mode != NULL && (operation & LOCK_UN) == 0)
    {
        if (strcmp(mode, "ENOLCK") == 0)
        {
            errno = ENOLCK;
            return -1;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (strcmp(mode, "EBADF") == 0 && (operation & LOCK_EX) != 0 && flags >= 0 &&
            (flags & O_ACCMODE) == O_RDONLY)
        {
            errno = EBADF;
            return -1;
        }
    }
    return (int)syscall(SYS_flock, fd, operation);
}
