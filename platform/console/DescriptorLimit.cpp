#include "platform/console/DescriptorLimit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <algorithm>
#endif

std::optional<uint64_t> DescriptorLimitBelow(uint64_t Least) {
#ifdef _WIN32
    static_cast<void>(Least);
    return std::nullopt;
#else
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur >= Least)
        return std::nullopt;
    const rlim_t Before = Limit.rlim_cur;
    // The usual soft limit, or the hard one where that is lower (RLIM_INFINITY is the largest).
    Limit.rlim_cur = std::min<rlim_t>(Limit.rlim_max, 1024);
    if (Limit.rlim_cur >= Least && setrlimit(RLIMIT_NOFILE, &Limit) == 0)
        return std::nullopt;
    return static_cast<uint64_t>(Before);
#endif
}
