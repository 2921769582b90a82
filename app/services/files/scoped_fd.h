// A file descriptor that is closed when it goes out of scope.
#pragma once

#include <unistd.h>

struct ScopedFd {
    int fd = -1;
    ~ScopedFd() {
        if (fd >= 0) ::close(fd);
    }
};
