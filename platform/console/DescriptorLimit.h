// The process's limit of open files (ulimit -n): raised towards what a program needs where the
// hard limit allows. Windows sets no such limit.
#pragma once

#include <cstdint>
#include <optional>

// Raises a soft limit below Least as far as the usual 1,024 or the hard limit allows; the limit
// that was in force when even that stays below Least, nothing when Least descriptors may be open.
std::optional<uint64_t> DescriptorLimitBelow(uint64_t Least);
