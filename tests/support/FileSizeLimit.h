// A limit on the size of every file the test process writes, for as long as the object lives:
// a write past it fails with EFBIG, for root as well, which no folder permission can make fail.
// The SIGXFSZ that such a write raises is ignored meanwhile, so the write fails instead of ending
// the process.
#pragma once

#include <sys/resource.h>

#include <csignal>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &FPrevious);
        rlimit Small = FPrevious;
        Small.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &Small);
        FPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FPrevious);
        std::signal(SIGXFSZ, FPreviousHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FPrevious{};
    void (*FPreviousHandler)(int) = nullptr;
};
