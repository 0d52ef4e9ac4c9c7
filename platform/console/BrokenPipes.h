// A reader of the program's output that goes away (a pipe closed) makes the next write fail,
// instead of ending the program with SIGPIPE; Windows has no such signal.
#pragma once

void IgnoreBrokenPipes();
