// The process's limit of open files (ulimit -n): raised towards what a program needs where the
// hard limit allows. Windows sets no such limit.
#pragma once

#include <cstdint>
#include <optional>

// How far a soft limit below what is needed goes: to the usual 1,024 (or the hard limit where
// that is lower), or to the hard limit itself, for a program that holds many sockets.
enum class TDescriptorRaise { ToUsual, ToHardLimit };

// Raises a soft limit below Least as Raise says, where that reaches Least; nothing when Least
// descriptors may then be open, else the limit that stays in force (ToHardLimit: the hard limit,
// the most the process could raise itself to).
std::optional<uint64_t> DescriptorLimitBelow(uint64_t Least,
                                             TDescriptorRaise Raise = TDescriptorRaise::ToUsual);
