// For tests of what happens when no file can be opened: while a TNoNewFiles
// is alive the process can open no further file, its descriptor limit
// sitting at the lowest free descriptor.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

struct TNoNewFiles {
    TNoNewFiles()
    {
        getrlimit(RLIMIT_NOFILE, &Old);
        const int lowest = dup(0);
        close(lowest);
        rlimit limit = Old;
        limit.rlim_cur = rlim_t(lowest);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~TNoNewFiles() { setrlimit(RLIMIT_NOFILE, &Old); }
    TNoNewFiles(const TNoNewFiles&) = delete;
    TNoNewFiles& operator=(const TNoNewFiles&) = delete;
    rlimit Old{};
};
