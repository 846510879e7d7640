// Spawns `sleep 60` from a worker thread that exits right after, waits a
// moment, prints the child's pid and then sleeps until it is killed.
#include "base/child_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

int main()
{
    std::unique_ptr<reelhome::ChildProcess> child;
    std::thread worker([&] { child = reelhome::ChildProcess::spawn({"/bin/sleep", "60"}); });
    worker.join();
    // Long enough for a parent-death signal tied to the worker to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
