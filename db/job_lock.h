#pragma once
// One whole-catalogue job at a time. The import of holdings and the clearing
// of all selections each work through every collection, one after the
// other; two of them at once (from two desks, or two programs) would
// interleave their collections. Such a job takes this lock first, without
// waiting, and gives up when another job holds it. Selecting and releasing
// single books never ask for it, so they never wait for a job's lock (only,
// as ever, for the rows or the file a write of the job holds at the time).
//
//  - On a server: a session-level advisory lock of the job's own
//    connection, which the server lets go when the job ends or its
//    connection does (a desk that crashes frees it).
//  - On a SQLite file: an flock on a lock file beside the catalogue
//    (jobLockFile()), which the kernel lets go with the last descriptor of
//    the process, however it ends. The file stays, empty. flock locks are
//    apart from the POSIX locks the engine keeps on the catalogue itself.
//  - A read-only catalogue (a real Access file) needs no lock: no job can
//    change it.

#include "core/unique_fd.h"
#include "db/connection.h"

#include <filesystem>

namespace tavrin::db {

// What a job that found the lock taken tells the user.
inline constexpr const char *kAnotherJobRunning =
    "另一台电脑（或另一个窗口）正在导入馆藏或清除全部已选图书，请等它完成后再试。书目没有改动。";

// The lock file of a catalogue file.
std::filesystem::path jobLockFile(const std::filesystem::path &catalogue);

class ExclusiveJobLock {
public:
    // Opens the connection when it is closed and tries once to take the
    // lock of its catalogue. Throws DbError when the lock cannot be asked
    // for at all (the lock file cannot be made, the server fails).
    explicit ExclusiveJobLock(Connection &connection);
    // Lets the lock go.
    ~ExclusiveJobLock();
    ExclusiveJobLock(const ExclusiveJobLock &) = delete;
    ExclusiveJobLock &operator=(const ExclusiveJobLock &) = delete;

    // Whether this job holds the lock (or needs none); false: another job
    // holds it.
    bool held() const { return held_; }

private:
    Connection *server_ = nullptr; // the connection whose session holds the lock
    UniqueFd file_;
    bool held_ = false;
};

} // namespace tavrin::db
