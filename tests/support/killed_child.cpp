#include "tests/support/killed_child.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::test {
namespace {

void killSelf(int) { ::kill(::getpid(), SIGKILL); }

bool killedBySigkill(pid_t pid)
{
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return ended == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

bool runKilledAtFileSize(std::uint64_t maxFileBytes, const std::function<void()> &work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::signal(SIGXFSZ, killSelf);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(maxFileBytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            work();
        } catch (...) {
        }
        ::_exit(0);
    }
    return killedBySigkill(pid);
}

WaitingChild::WaitingChild(const std::function<void(const std::function<void()> &ready)> &setup)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const auto ready = [fd = fds[1]] {
            const char byte = 1;
            (void)!::write(fd, &byte, 1);
            for (;;)
                ::pause();
        };
        try {
            setup(ready);
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    readyFd_ = fds[0];
}

WaitingChild::~WaitingChild()
{
    kill();
    if (readyFd_ >= 0)
        ::close(readyFd_);
}

bool WaitingChild::waitUntilReady()
{
    if (pid_ <= 0)
        return false;
    char byte = 0;
    ssize_t n;
    while ((n = ::read(readyFd_, &byte, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

bool WaitingChild::kill()
{
    if (pid_ <= 0)
        return false;
    ::kill(pid_, SIGKILL);
    const bool killed = killedBySigkill(pid_);
    pid_ = -1;
    return killed;
}

} // namespace tavrin::test
