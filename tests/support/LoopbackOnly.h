// Whether the test runs where no packet can leave the machine: inside the network namespace with
// loopback alone that scripts/in-loopback-netns.sh makes. A test that aims at an address beyond
// loopback, to show the guard refusing it, runs only there, so that even a broken guard sends
// nothing anywhere.
#pragma once

#include <cstdlib>
#include <string_view>

inline bool InLoopbackOnlyNetwork() {
    const char* Value = std::getenv("BOARDTERM_LOOPBACK_ONLY");
    return Value != nullptr && std::string_view(Value) == "1";
}

inline constexpr const char* NotInLoopbackOnlyNetwork =
    "not inside the loopback-only network namespace: a connect beyond loopback is not tried here";
