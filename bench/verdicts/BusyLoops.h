// Busy loops of a bench's own, each a process of its own, for the length of
// one run: they share the processors the bench was given, as other
// programs on a shared bench PC do.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

class BusyLoops {
public:
    /// So many loops at the niceness asked (a root's may be below 0).
    BusyLoops(int count, int nice = 0)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                if (nice != 0)
                    setpriority(PRIO_PROCESS, 0, nice);
                volatile unsigned long long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (child > 0)
                loops_.push_back(child);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops()
    {
        for (const pid_t child : loops_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> loops_;
};
