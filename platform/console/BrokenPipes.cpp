/*
 * Makes the process ignore SIGPIPE; on Windows it does nothing.
 */
#include "platform/console/BrokenPipes.h"

#include <csignal>

void IgnoreBrokenPipes() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
