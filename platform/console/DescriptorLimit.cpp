/*
 * Reads the soft limit, picks the highest value that Raise lets it reach, and calls setrlimit only
 * where that value covers Least.
 */
#include "platform/console/DescriptorLimit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <algorithm>
#endif

std::optional<uint64_t> DescriptorLimitBelow(uint64_t Least, TDescriptorRaise Raise) {
#ifdef _WIN32
    static_cast<void>(Least);
    static_cast<void>(Raise);
    return std::nullopt;
#else
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur >= Least)
        return std::nullopt;
    const rlim_t Before = Limit.rlim_cur;
    // The usual soft limit, or the hard one where that is lower (RLIM_INFINITY is the largest).
    const rlim_t Reachable = Raise == TDescriptorRaise::ToHardLimit
                                 ? Limit.rlim_max
                                 : std::min<rlim_t>(Limit.rlim_max, 1024);
    // With Least 4096, a soft limit of 256 and a hard one of 2048, ToHardLimit answers 2048 and
    // ToUsual 256; the limit stays as it was.
    if (Reachable < Least)
        return static_cast<uint64_t>(Raise == TDescriptorRaise::ToHardLimit ? Reachable : Before);
    Limit.rlim_cur = Reachable;
    if (setrlimit(RLIMIT_NOFILE, &Limit) == 0)
        return std::nullopt;
    return static_cast<uint64_t>(Before);
#endif
}
