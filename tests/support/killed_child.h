#pragma once
// Writers killed part way, for the tests of what they leave behind: real
// child processes (forked from the test) ended with SIGKILL, so that no
// destructor, handler or exit code of theirs runs.

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace tavrin::test {

// Runs work() in a child process that is killed with SIGKILL the moment it
// writes any file past maxFileBytes (a file size limit on the child, whose
// signal the child answers by killing itself). Returns true when the child
// ended so; false when work() returned or threw.
bool runKilledAtFileSize(std::uint64_t maxFileBytes, const std::function<void()> &work);

// A child process that runs setup() and then waits, alive, until it is
// killed: setup() calls ready() when its writers stand where the test wants
// them (ready() never returns).
class WaitingChild {
public:
    explicit WaitingChild(const std::function<void(const std::function<void()> &ready)> &setup);
    // Kills the child if it still lives.
    ~WaitingChild();
    WaitingChild(const WaitingChild &) = delete;
    WaitingChild &operator=(const WaitingChild &) = delete;

    // Whether setup() reached ready() (false when the child ended first).
    bool waitUntilReady();
    // SIGKILL, then waits for the child's end; true when SIGKILL ended it.
    bool kill();

private:
    pid_t pid_ = -1;
    int readyFd_ = -1;
};

} // namespace tavrin::test
