// A watchdog for a test that runs the application's event loop: it ends the test process when the
// loop has not ended within its time. A loop that spins would otherwise hold the test run until
// ctest kills it, with nothing said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class TEventLoopWatchdog {
public:
    explicit TEventLoopWatchdog(std::chrono::seconds Limit)
        : FThread([this, Limit] {
              std::unique_lock Lock(FMutex);
              if (!FEnded.wait_for(Lock, Limit, [this] { return FDone; })) {
                  std::fputs("the program did not end: its event loop is held\n", stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~TEventLoopWatchdog() {
        {
            const std::lock_guard Lock(FMutex);
            FDone = true;
        }
        FEnded.notify_one();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FEnded;
    bool FDone = false;
    std::thread FThread;
};
