#pragma once
// A file descriptor with one owner: closed when its owner ends, moved but
// never copied. Every descriptor the program opens itself (files, folders,
// pipes) is held in one from the moment it exists, so that no path out of a
// function, an exception included, leaves it open.
//
// Never hold a descriptor of a database file that the engine may have open
// in one: closing it would drop the engine's locks on that file.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tavrin {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes fd (a negative value holds nothing).
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and takes fd. An error of the
    // close is not reported: use close() where it matters.
    void reset(int fd = -1) noexcept
    {
        const int old = std::exchange(fd_, fd);
        if (old >= 0)
            ::close(old);
    }
    // Closes the descriptor held now: 0, or the system's error number (the
    // descriptor is gone either way, so a close is never tried twice).
    int close() noexcept
    {
        const int old = std::exchange(fd_, -1);
        if (old < 0 || ::close(old) == 0)
            return 0;
        return errno;
    }

private:
    int fd_ = -1;
};

} // namespace tavrin
